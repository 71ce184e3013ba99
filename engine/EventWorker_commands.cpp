// The platform's commands addressed to a user's clients (support report,
// wipe, forced upload, re-initialisation, restart, pause, temporary files)
// and the client's own database check.
#include "engine/EventManager.h"
#include "engine/EventWorker.h"
#include "engine/command_seams.h"
#include "engine/executor_log.h"
#include "engine/platform_pause.h"
#include "engine/task_registry_access.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/genericfilesystem.h"
#include "api/apimanager.h"
#include "model/folders_manager.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace {

using E = RemoteEventEntity;

// Given to each pause call in this namespace and in handleRestart, which also waits once before it
// opens its script.
constexpr int EXIT_PAUSE_MS = 5000;

// Exact text comparison with the author, or with the target in unsigned
// decimal where the command allows it. Nobody signed in concerns nothing.
bool concerns(const E& event, const std::string& account, bool targetToo)
{
    // Without this test an empty account would match an event whose author id is empty too.
    if (account.empty())
        return false;
    if (event.getAuthorId() == account)
        return true;
    // Target 42 matches account "42". The cast makes the comparison unsigned, so a target of -1 is
    // compared as "18446744073709551615" and not as "-1".
    return targetToo && std::to_string(static_cast<unsigned long long>(event.getTargetId())) == account;
}

// The account written in the configuration file settles content deletion, forced upload, pause and
// temporary file removal. The support report, both re-initialisations and the restart ask
// signedInAccount instead, so a change to one helper affects only its own group of handlers.
std::string configuredAccount()
{
    return configurationmanager::get_instance()->get_config().accountid;
}

std::string signedInAccount()
{
    return apimanager::get_instance()->get_account().id;
}

// A command that wipes, resets or restarts: logged with its author, taken
// only from the platform's event stream (or, where allowed, from the
// client's own generation).
bool destructiveAccepted(const E& event, const char* what, bool generatedToo)
{
    // A refusal is logged as well as an acceptance. The handlers return true after a refusal, just
    // as they do for a command that was carried out, so the log is where the two can be told
    // apart.
    const bool fromStream = event.getSource() == E::Platform;
    const bool accepted = fromStream || (generatedToo && event.getSource() == E::Generated);
    executorlog::warning((std::string("[NEvt] Commande ") + what + " de l'auteur \"" + event.getAuthorId() +
                          (accepted ? "\" acceptee, %0" : "\" refusee : hors du flux d'evenements, %0"))
                             .c_str(),
                         event);
    return accepted;
}

// "none", "remote" or "local" from the special type; "" otherwise.
std::string reinitDirection(E::SpecialType special)
{
    // handleReinitLight passes this text unchanged to updateTaskStatus for each task it resets, so
    // the three words are values that the database layer receives and not just log text.
    switch (special) {
    case E::ReinitBoth:
        return "none";
    case E::ReinitRemote:
        return "remote";
    case E::ReinitLocal:
        return "local";
    default:
        return std::string();
    }
}

// Starts the script, ends the event loop with 0 and lets the thread wait
// for the end of the program.
void endWithScript(const char* script)
{
    // The script is started before the loop is told to end, because nothing after the end of the
    // program could start it. Both re-initialisations finish here; handleRestart has its own
    // sequence, since it must know that its script can be opened before it quits.
    command_seams::startScript(script);
    const auto end = command_seams::programEnd();
    end->exit(0);
    end->pause(EXIT_PAUSE_MS);
}

} // namespace

// Two conditions must hold before a report leaves: the event concerns the signed-in account and
// the user accepts reports. The result is true on every path, even when sending fails; a failure
// is passed on only through the notification below.
bool EventWorker::bugReportRequested(QSharedPointer<RemoteEventEntity> event)
{
    if (!concerns(*event, signedInAccount(), true)) {
        executorlog::info("[LclE] Evenement ignoré, pas concerné, %0", *event);
        return true;
    }
    if (!configurationmanager::get_instance()->get_config().acceptReports) {
        executorlog::info("[LclE] Evenement ignoré, refus utilisateur, %0", *event);
        return true;
    }
    const E::SpecialType special = event->getSpecialType();
    // An event without special type yields "automatic" and BugReport yields "requested"; another
    // type is still sent, with an empty kind.
    const std::string kind = special == E::NoSpecial   ? "automatic"
                             : special == E::BugReport ? "requested"
                                                       : "";
    const auto report = command_seams::supportReport();
    const bool sent = report->send_bug_report(false, kind, "");
    // Only the automatic report is followed by a notification, which receives the outcome whether
    // it is true or false.
    if (special == E::NoSpecial)
        report->notify_automatic_report_sent(sent);
    return true;
}

bool EventWorker::deleteUserContent(QSharedPointer<RemoteEventEntity> event)
{
    if (!concerns(*event, configuredAccount(), true)) {
        enginelog::info("[NEvt] L'evenement de suppression du contenu local ne nous concerne pas.");
        return true;
    }
    if (!destructiveAccepted(*event, "de suppression du contenu local", false))
        return true;
    executorlog::info("[LclE] Utilisateur supprimé. tolvane_nuke activé, Suppression des "
                      "taches de synchro, %0",
                      *event);
    // The folders are emptied while the registry still lists the tasks, because localPath comes
    // from there. Forgetting the tasks first would leave nothing to tell which folders to empty.
    for (const SyncTask& task : task_registry_access::tasks())
        genericfilesystem::erase_folder_content(task.localPath, false);
    executorlog::info("[LclE] Taches de synchro supprimées, %0", *event);
    // The list is read again after each removal and its first task is taken, so no iterator is
    // held across a change of the registry. The loop ends when the registry reports no task, which
    // means that forget has to remove the task it is given.
    for (QList<SyncTask> left = task_registry_access::tasks(); !left.isEmpty();
         left = task_registry_access::tasks())
        task_registry_access::forget(left.front().taskId);
    executorlog::info("[LclE] Taches de synchro purgées, %0", *event);
    return true;
}

bool EventWorker::handleFileUploadRequestEvent(QSharedPointer<RemoteEventEntity> event)
{
    // Set before any test, so the event counts as done on each early return below: other account,
    // unknown file or missing path.
    event->setStatus(true);
    // The target is a file id here and must not be compared with the account; otherwise a request
    // for file 42 would concern account "42".
    if (!concerns(*event, configuredAccount(), false)) {
        enginelog::info("[NEvt] L'evenement force d'upload de fichier ne nous concerne pas.");
        return true;
    }
    const long long file = event->getTargetId();
    const int task = databasesynchronisation::get_instance()->getTaskIdFromFileId(file);
    // Task 0 means that no task holds this file, so there is no local folder in which to look for
    // it.
    if (task == 0) {
        enginelog::info("[DBG] Impossible de trouver la tache de synchronisation pour l'evenement d'upload "
                        "force de fichier fiid=" +
                        std::to_string(file));
        return true;
    }
    // A file the cache knows but the local tree does not has no path to upload from.
    const std::string path = folders_manager::get_instance()->get_file_absolute_path(task, file, true);
    if (path.empty()) {
        enginelog::info("[DBG] Impossible de trouver le chemin local du fichier pour l'evenement d'upload "
                        "force de fichier fiid=" +
                        std::to_string(file));
        return true;
    }
    // Nothing is uploaded here. The request becomes a generated local event of type ForceAdd,
    // placed in the coordinator's priority list with the task and the path found above.
    LocalEventEntity upload(LocalEventEntity::Generated);
    upload.setTaskId(task);
    upload.setSourcePath(path);
    upload.setEventType(LocalEventEntity::ForceAdd);
    coordinator()->addPriorityLocalEvent(upload);
    return true;
}

bool EventWorker::handleReinitLight(QSharedPointer<RemoteEventEntity> event)
{
    // The target names a remote folder, or 0 for all configured tasks, so it is kept out of the
    // account comparison.
    if (!concerns(*event, signedInAccount(), false)) {
        enginelog::info("[NEvt] L'evenement de generation de log ne nous concerne pas.");
        return true;
    }
    if (!destructiveAccepted(*event, "de reinitialisation", true))
        return true;
    // Paused before the first database change. The pause is lifted only at the end, when no task
    // matched; after a reset it stays until the program ends.
    apimanager::get_instance()->set_paused(true);
    const std::string direction = reinitDirection(event->getSpecialType());
    enginelog::info("[DBG] Direction de la reinitialisation : " + direction);

    auto* db = databasesynchronisation::get_instance();
    // A working copy from which each configured task is struck off; what remains is left over.
    // With rows 1, 2, 3 and configured tasks 1 and 3, row 2 remains and its status is deleted
    // below.
    QList<SyncTask> rows = db->getTasksSync();
    const userconfig config = configurationmanager::get_instance()->get_config();
    const long long target = event->getTargetId();
    bool reinitialised = false;
    for (const syncjob& job : config.tasks) {
        // This comes before the target test on purpose: a task that the target does not select is
        // still configured, and its row must not be taken for a leftover.
        for (auto row = rows.begin(); row != rows.end(); ++row)
            if (row->taskId == job.id) {
                rows.erase(row);
                break;
            }
        if (target != 0) {
            if (target != job.remote_folder_id)
                continue;
            db->updateTaskStatus(job.id, false, direction);
            // The status is stored in the database at once, because the program ends soon after
            // this loop and a status held only in memory would be lost.
            event->setStatus(true);
            db->updateEvent(*event);
        } else {
            db->updateTaskStatus(job.id, false, direction);
            db->reset_statescache_and_folderscache();
            db->purgeEventNumbers();
        }
        reinitialised = true;
    }
    if (!rows.isEmpty()) {
        enginelog::info(
            "[DBG] Il existe des reliquats de tache de synchronisation. Debut du nettoyage des bases "
            "de donnee...");
        // Leftover rows are deleted even when the target matched no configured task.
        for (const SyncTask& row : rows)
            db->deleteTaskStatus(row.taskId);
    }
    // One matching task is enough to end the program. Without any, the handler must undo the pause
    // itself, since no restart will do it.
    if (reinitialised) {
        endWithScript("reload.sh");
        return true;
    }
    enginelog::info("[DBG] Aucune tache de synchronisation sur foid=" + std::to_string(target));
    apimanager::get_instance()->set_paused(false);
    return true;
}

bool EventWorker::handleReinitFull(QSharedPointer<RemoteEventEntity> event)
{
    if (!concerns(*event, signedInAccount(), true)) {
        enginelog::info("[NEvt] L'evenement de generation de log ne nous concerne pas.");
        return true;
    }
    if (!destructiveAccepted(*event, "de reinitialisation complete", false))
        return true;
    // Both cache databases and the configuration file are deleted before endWithScript, which
    // starts the script and then ends the program.
    for (const std::string& database :
         {filesystem::get_states_cache_db_location(), filesystem::get_folders_cache_db_location(),
          filesystem::get_config_file_location()})
        genericfilesystem::delete_file_or_folder(database, false, false);
    endWithScript("fullreload.sh");
    return true;
}

bool EventWorker::handleRestart(QSharedPointer<RemoteEventEntity> event)
{
    if (!concerns(*event, signedInAccount(), true)) {
        enginelog::info("[NEvt] L'evenement de redemarrage de Brindlecove Ruved ne nous concerne pas.");
        return true;
    }
    if (!destructiveAccepted(*event, "de redemarrage", false))
        return true;
    // Recorded as done for every synchronised task, so that it is not
    // carried out again after the restart.
    auto* db = databasesynchronisation::get_instance();
    // The same event id is stored once for each task that has completed a full synchronisation;
    // tasks that have not are passed over and get no record.
    for (const SyncTask& task : task_registry_access::tasks()) {
        if (!task.fullySyncOnce)
            continue;
        E done(E::Generated);
        done.setEventId(event->getEventId());
        done.setStatus(true);
        done.setTaskId(task.taskId);
        db->addEvent(done, true);
    }
    const auto end = command_seams::programEnd();
    end->pause(EXIT_PAUSE_MS);
    // A refused script leaves the program running rather than ending it
    // with nothing to start it again.
    const std::unique_ptr<platform::trusted_script> script = command_seams::openScript("reboot.sh");
    // The script is opened before quit is called, so a refusal can still return with the event
    // loop untouched. The script started below is this opened one, not a name looked up a second
    // time.
    if (!script)
        return true;
    end->quit();
    command_seams::startScript(*script);
    end->exit(0);
    end->pause(EXIT_PAUSE_MS);
    return true;
}

// Any special type other than PauseEnd begins a pause, including an event that carries none.
bool EventWorker::pauseEvent(QSharedPointer<RemoteEventEntity> event)
{
    if (!concerns(*event, configuredAccount(), true))
        enginelog::info("[NEvt] L'evenement de mise en pause ne nous concerne pas.");
    else if (event->getSpecialType() == E::PauseEnd)
        platformpause::end();
    else
        platformpause::begin();
    return true;
}

bool EventWorker::deleteTransferTempFolders(QSharedPointer<RemoteEventEntity> event)
{
    if (!concerns(*event, configuredAccount(), true)) {
        enginelog::info("[NEvt] L'evenement de suppression de fichiers temporaires ne nous concerne pas.");
        return true;
    }
    for (const std::string& folder :
         {filesystem::get_downloads_tmp_folder(), filesystem::get_uploads_tmp_folder()}) {
        const QDir dir(QString::fromStdString(folder));
        // Subfolders are not listed, so they and their contents stay. Hidden and System are needed
        // because QDir leaves out hidden files and, on Unix, sockets, pipes and broken links
        // unless asked for them.
        for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            // A file that cannot be removed is logged by folder and file name, and the loop goes
            // on with the next one.
            if (QFile::remove(entry.absoluteFilePath()))
                continue;
            enginelog::info(
                "[NEvt] L'evenement de suppression de fichiers temporaires n'a pas pu supprimer le "
                "fichier " +
                dir.dirName().toStdString() + "/" + entry.fileName().toStdString());
        }
    }
    return true;
}
