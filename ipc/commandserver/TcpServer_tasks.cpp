// Task, account and service requests.
#include "ipc/commandserver/TcpServer.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/miscmethods.h"
#include "api/apimanager.h"
#include "engine/EventManager.h"
#include "errors/error_services.h"
#include "http/connectionspeedmanager.h"
#include "ipc/commandserver/commandtext.h"
#include "ipc/commandserver/taskoverlap.h"
#include "model/FolderInfoCustom.h"
#include "model/RemoteEventEntity.h"
#include "model/sync_filter.h"
#include "platform/services.h"
#include "storage/TaskManager.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"

#include <QTcpSocket>
#include <cstdio>
#include <list>
#include <memory>

namespace {

// The fields asked of the platform for a folder. sub_folder_items and processFolderListRequest
// read them by name, so dropping one here can turn the reply into "KO".
const std::list<std::string> folder_fields{"id", "name", "folders", "nb_folders"};

// The sub-folder items of one answer; false when the answer is not usable.
bool sub_folder_items(const genericcontainer<std::string>& answer, std::string& out)
{
    // A standard exception raised while reading a field ends as false, just like a bad status. The
    // result is assigned only after the last folder, so on false out keeps its old value.
    try {
        if (answer.get<ApiResponse>("return_value") != ApiResponse::Ok || !answer.exists("folders"))
            return false;
        const auto folders = answer.get<std::list<genericcontainer<std::string>>>("folders");
        std::string items;
        for (const genericcontainer<std::string>& folder : folders) {
            if (!items.empty())
                items += ",";
            // The objects are written by hand, as in {"name": "a","nb_folders": 2,"id": 7}. The
            // name goes through json_string, since a bare quote in it would end the text early.
            items += "{\"name\": " + commandtext::json_string(folder.get<std::string>("name")) +
                     ",\"nb_folders\": " + std::to_string(folder.get<int>("nb_folders")) +
                     ",\"id\": " + std::to_string(folder.get<unsigned int>("id")) + "}";
        }
        out = items;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// No usable answer: no reply, or none of the statuses the platform gives on purpose.
bool no_usable_answer(ApiResponse status)
{
    return status == ApiResponse::OtherError || status == ApiResponse::NoAnswer ||
           status == ApiResponse::ServerError;
}

// The program's files and its own data: no task may hold them.
std::vector<std::string> own_folders()
{
    // Trailing slashes go, so "/data/app//" becomes "/data/app"; the size test keeps a lone "/"
    // from becoming empty.
    std::string data = filesystem::get_application_base_directory();
    while (data.size() > 1 && data.back() == '/')
        data.pop_back();
    return {platform::services().program_directory(), data};
}

} // namespace

void TcpServer::processBringToFrontRequest(QTcpSocket*, const QStringList&)
{
    std::printf("TODO %s\n", "processBringToFrontRequest");
    std::fflush(stdout);
}

void TcpServer::processServiceCheckRequest(QTcpSocket*, const QStringList&) {}

void TcpServer::processServiceDeactivationRequest(QTcpSocket* socket, const QStringList&)
{
    sendResponse(
        socket, QString::fromStdString(miscmethods::get_application_directory() + "/BCServiceInstaller.exe"));
}

void TcpServer::processUpdateCheckRequest(QTcpSocket* socket, const QStringList&)
{
    // No separate update service exists on this system.
    sendResponse(socket, "0|" + QString::fromStdString(client_version_));
}

void TcpServer::processServiceUpdateRequest(QTcpSocket* socket, const QStringList&)
{
    sendResponse(socket, QString());
}

// Asks the platform once per task for the name of its remote folder. One unusable answer discards
// the entries gathered so far and sends "KO", so no partial list goes out. With any other status
// and no folder, the task stays listed and a translated text stands in for the name.
void TcpServer::processTaskInfoRequest(QTcpSocket* socket, const QStringList&)
{
    const apifunctions api = apimanager::get_instance()->get_api();
    const userconfig config = configurationmanager::get_instance()->get_config();
    std::string entries;
    for (const syncjob& task : config.tasks) {
        const auto answer = api.get_folder_infos(task.remote_folder_id, 0, apifunctions::Minimal);
        // Owns the returned folder, so the early return below frees it too.
        const std::unique_ptr<FolderInfoCustom> folder(answer.first);
        std::string name;
        if (folder)
            name = folder->name;
        else if (no_usable_answer(answer.second)) {
            sendResponse(socket, QStringLiteral("KO"));
            return;
        } else
            name = internationalizationmanager::get_instance()->get_translation_for(
                "TV_GUI_TASK_REMOTE_FOLDER_NOT_FOUND");
        if (!entries.empty())
            entries += ",";
        entries += "{\"lfoldername\" : " + commandtext::json_string(task.local_folder) +
                   ",\"lfolderid\" : " + std::to_string(task.id) +
                   ",\"rfoldername\" : " + commandtext::json_string(name) +
                   ",\"rfolderid\" : " + std::to_string(task.remote_folder_id) + "}";
    }
    sendResponse(socket, QString::fromStdString("{ \"tasks\" :[" + entries + "]}"));
}

// Replies 1 after the removal calls and 0 when nothing was done: too few arguments, a task that is
// not configured, or no stopper in the slot.
void TcpServer::processTaskRemovalRequest(QTcpSocket* socket, const QStringList& arguments)
{
    if (arguments.size() < 2) {
        sendResponse(socket, 0);
        return;
    }
    const int id = static_cast<int>(commandtext::to_number(arguments[0]));
    const std::string folder = arguments[1].toStdString();
    logger::log(
        "[DBG] Demande de suppression d'une tache de synchronisation recue par le ServiceMonitoring taid=" +
        std::to_string(id) + " fona=\"" + folder + "\"");
    // Only a configured task is stopped, and under its own folder.
    bool known = false;
    // Id and folder must belong to the same task, and the folder is compared as plain text: "/a/"
    // does not match a task on "/a".
    for (const syncjob& task : configurationmanager::get_instance()->get_config().tasks)
        known = known || (task.id == id && task.local_folder == folder);
    // The shared pointer keeps the stopper alive through the calls below, even if the slot is
    // changed meanwhile.
    const std::shared_ptr<error_task_stopper> stopper = error_task_stopper_slot().get();
    if (!known || !stopper) {
        sendResponse(socket, 0);
        return;
    }
    // The stop has to come before the status and the task are deleted; the other way round, a
    // running synchronization would lose them while at work.
    stopper->stop_task_synchronization(id, folder, true);
    databasesynchronisation::get_instance()->deleteTaskStatus(id);
    TaskManager::getInstance()->deleteTask(id);
    sendResponse(socket, 1);
}

// Two kinds of reply share this handler. With an argument it lists the sub-folders of that folder
// id under "subdirs"; without one it lists the roots of the account under "dir", each with its own
// sub-folders.
void TcpServer::processFolderListRequest(QTcpSocket* socket, const QStringList& arguments)
{
    const apifunctions api = apimanager::get_instance()->get_api();
    if (!arguments.isEmpty()) {
        std::string items;
        if (!sub_folder_items(
                api.get_custom_folder_infos(static_cast<long long>(commandtext::to_unsigned(arguments[0])), 1,
                                            folder_fields),
                items)) {
            sendResponse(socket, QStringLiteral("KO"));
            return;
        }
        sendResponse(socket, QString::fromStdString("{\"subdirs\": [" + items + "]}"));
        return;
    }
    const auto account = api.get_account_infos();
    const std::unique_ptr<accountinfos> owned(account.first);
    if (!owned || owned->roots.empty()) {
        sendResponse(socket, QStringLiteral("KO"));
        return;
    }
    std::string blocks;
    for (const long long root : owned->roots) {
        const genericcontainer<std::string> answer = api.get_custom_folder_infos(root, 1, folder_fields);
        std::string items;
        std::string name;
        try {
            // The throw leads a bad answer to the same catch as a failed read of the name. One
            // such root makes the whole reply "KO", even when blocks already holds others.
            if (!sub_folder_items(answer, items) || !answer.exists("name"))
                throw std::exception();
            name = answer.get<std::string>("name");
        } catch (const std::exception&) {
            sendResponse(socket, QStringLiteral("KO"));
            return;
        }
        if (!blocks.empty())
            blocks += ",";
        blocks += "{\"name\": " + commandtext::json_string(name) + ",\"id\": " + std::to_string(root) +
                  ",\"subdirs\": [" + items + "]}";
    }
    sendResponse(socket, QString::fromStdString("{ \"dir\" :[" + blocks + "]}"));
}

// The reply names the first check that failed: 4 for the argument count, 1 for the local folder, 2
// for the remote name, 3 for a conflict; 0 follows the call that adds the task. The arguments are
// the local folder, the remote id, the remote path and the text stored with the task status.
void TcpServer::processTaskAdditionRequest(QTcpSocket* socket, const QStringList& arguments)
{
    if (arguments.size() != 4) {
        sendResponse(socket, 4);
        return;
    }
    const std::string local = arguments[0].toStdString();
    if (sync_filter::is_ignored_folder_for_upload(local)) {
        sendResponse(socket, 1);
        return;
    }
    // The upload filter above gets the full local path, this one only the last part of the remote
    // path: "/x/docs" is tested as "docs".
    if (sync_filter::is_ignored_folder_for_download(
            genericfilesystem::get_file_name(arguments[2].toStdString()))) {
        sendResponse(socket, 2);
        return;
    }
    const long long remote = static_cast<long long>(commandtext::to_unsigned(arguments[1]));
    // An empty text means no conflict. Otherwise it holds the reason, which goes to the log while
    // the client sees only 3.
    const std::string why =
        taskoverlap::conflict(local, remote, configurationmanager::get_instance()->get_config().tasks,
                              own_folders(), apimanager::get_instance()->get_api());
    if (!why.empty()) {
        logger::warning_log("[DBG] Demande d'ajout d'une tache de synchronisation refusee (" + why +
                            ") fona=\"" + local + "\"");
        sendResponse(socket, 3);
        return;
    }
    const int id = configurationmanager::get_instance()->add_task(local, remote, syncmode::TwoWays,
                                                                  brinx::override_mode::OverrideAuto);
    logger::log("[DBG] Demande d'ajout d'une tache de synchronisation recue par le ServiceMonitoring taid=" +
                std::to_string(id) + " fona=\"" + local + "\" syncdir=" + arguments[3].toStdString());
    if (id != 0)
        databasesynchronisation::get_instance()->addTaskStatus(id, arguments[3].toStdString(), false);
    sendResponse(socket, 0);
}

// Replies "P" during the presync and otherwise the number of events left. An argument is required,
// though its value is not read.
void TcpServer::processSyncInfoRequest(QTcpSocket* socket, const QStringList& arguments)
{
    if (arguments.isEmpty())
        return;
    if (ConnectionSpeedManager::get_instance()->is_in_presync()) {
        sendResponse(socket, QStringLiteral("P"));
        return;
    }
    const EventManager* engine = EventManager::getInstance();
    // Pending and running events less the hidden ones: 5 + 1 - 2 gives 4. A result below zero,
    // such as 1 + 0 - 2, is sent as 0.
    const int events =
        engine->getPendingEventNumber() + engine->getProcessEventNumber() - engine->getHiddenEvent();
    sendResponse(socket, events < 0 ? 0 : events);
}

// Sends nothing back: the request becomes a priority event handed to the EventManager. The account
// id serves as both target and parent in number form, and as author in the text form kept in the
// configuration.
void TcpServer::processBugReportRequest(QTcpSocket*, const QStringList&)
{
    logger::log("[DBG] Demande de generation de rapport d'erreur depuis TolvaneServiceMonitoring");
    const userconfig config = configurationmanager::get_instance()->get_config();
    const long long account = commandtext::to_number(QString::fromStdString(config.accountid));
    RemoteEventEntity event(RemoteEventEntity::Generated);
    event.setEventId(0);
    event.setEventType(RemoteEventEntity::Report);
    event.setSpecialType(RemoteEventEntity::BugReport);
    event.setPriority(true);
    event.setTargetId(account);
    event.setParentId(account);
    event.setAuthorId(config.accountid);
    EventManager::getInstance()->addPriorityRemoteEvent(event);
}
