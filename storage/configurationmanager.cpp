/*
 * Keeps one in-memory configuration record behind a process-wide instance and moves it to and from
 * the database through a facade. Setters change the record; a save writes it and loads it again,
 * which also brings back task ids. Adding or removing a task combines that save with work on
 * folder icons, shortcuts, rights and caches. The pload, psave and pdelete methods expect their
 * caller to hold both mutexes. The maintenance functions clear stored state and temporary files,
 * then restart the program.
 */
#include "storage/configurationmanager.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/macoswrapper.h"
#include "storage/TaskManager.h"
#include "storage/databasesynchronisation.h"
#include "storage/dblog.h"
#include "storage/maintenancepaths.h"
#include "storage/overlayservice.h"
#include "storage/taskfolderservices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <iostream>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace {

std::mutex& instance_mutex()
{
    static std::mutex m;
    return m;
}

} // namespace

configurationmanager* configurationmanager::me = nullptr;

configurationmanager* configurationmanager::get_instance()
{
    std::lock_guard<std::mutex> lock(instance_mutex());
    if (!me)
        me = new configurationmanager(); // owned through me; freed by dispose()
    return me;
}

// Pointers handed out by get_instance() dangle after this; a later get_instance() builds and loads
// a new object.
void configurationmanager::dispose()
{
    std::lock_guard<std::mutex> lock(instance_mutex());
    delete me;
    me = nullptr;
}

configurationmanager::configurationmanager() : configPath(filesystem::get_config_file_location())
{
    load_config_file();
}

// Waits for a running save or task change. Code already holding the mutexes must call
// pload_config_file(), since a plain QMutex blocks when its owner locks it again.
void configurationmanager::load_config_file()
{
    QMutexLocker outer(&operationMutex);
    QMutexLocker inner(&fieldMutex);
    pload_config_file();
}

// Replaces the whole record, so unsaved setter changes are lost and iterators into config->tasks
// become invalid. A default record stands in when nothing loads, which keeps config non-null for
// the other methods.
void configurationmanager::pload_config_file()
{
    config.reset();
    std::unique_ptr<userconfig> loaded = databasesynchronisation::get_instance()->get_config();
    if (!loaded) {
        isDefault = true;
        config = std::make_unique<userconfig>();
        return;
    }
    if (loaded->username.empty())
        dblog::write(dblog::info, "[DBG] Nom d'utilisateur non renseigne.");
    config = std::move(loaded);
}

bool configurationmanager::save_config_file()
{
    QMutexLocker outer(&operationMutex);
    QMutexLocker inner(&fieldMutex);
    return psave_config_file();
}

// Reloads whether or not the write succeeded: success picks up the ids given to new tasks, failure
// discards the changes in memory. The result reports the configuration write alone.
bool configurationmanager::psave_config_file()
{
    auto* facade = databasesynchronisation::get_instance();
    // The configuration first: a save that cannot write it changes nothing
    // else (an unreadable config.db would otherwise empty healthy caches).
    const bool written = facade->set_config(config.get());
    if (written && config->tasks.empty())
        facade->reset_statescache_and_folderscache();
    pload_config_file();
    return written;
}

bool configurationmanager::is_default_configuration() const
{
    return isDefault;
}

userconfig configurationmanager::get_config()
{
    QMutexLocker inner(&fieldMutex);
    return *config;
}

std::string configurationmanager::get_username()
{
    QMutexLocker inner(&fieldMutex);
    return config->username;
}

// Sets the fields under one lock, so get_config() cannot return a mix of old and new values. The
// unnamed string is ignored. Without a later save_config_file(), the next load drops the changes.
void configurationmanager::set_main_settings(std::string const& apiHost, unsigned int port, bool useSsl,
                                             std::string const& accountid, std::string const& username,
                                             std::string const& access_token,
                                             std::string const& refresh_token, bool logToConsole,
                                             std::string const& logFile, std::string const&,
                                             userconfig::ProxyConfig const& proxy, bool isConfigLocked,
                                             bool rightsenabled)
{
    QMutexLocker inner(&fieldMutex);
    config->apiHost = apiHost;
    config->port = port;
    config->useSsl = useSsl;
    config->accountid = accountid;
    config->username = username;
    config->access_token = access_token;
    config->refresh_token = refresh_token;
    config->logToConsole = logToConsole;
    config->logFile = logFile;
    config->proxy = proxy;
    config->isConfigLocked = isConfigLocked;
    config->rightsenabled = rightsenabled;
}

// Each use defines a setter that assigns one member under fieldMutex and leaves saving to the
// caller; it waits while a save or task change holds that mutex.
#define CONFIG_SETTER(name, type, member)                                                                    \
    void configurationmanager::name(type value)                                                              \
    {                                                                                                        \
        QMutexLocker inner(&fieldMutex);                                                                     \
        config->member = value;                                                                              \
    }

CONFIG_SETTER(setAccessToken, std::string const&, access_token)
CONFIG_SETTER(setRefreshToken, std::string const&, refresh_token)
CONFIG_SETTER(setUsername, std::string const&, username)
CONFIG_SETTER(set_accountId, std::string const&, accountid)
CONFIG_SETTER(set_proxy, userconfig::ProxyConfig const&, proxy)
CONFIG_SETTER(set_lan_sync, userconfig::LanConfig const&, lan)
CONFIG_SETTER(set_launch_at_startup, bool, startupLaunch)
CONFIG_SETTER(set_transfers_notifications, bool, transfersNotifications)
CONFIG_SETTER(set_locks_notifications, bool, locksNotifications)
CONFIG_SETTER(set_config_locked, bool, isConfigLocked)
CONFIG_SETTER(set_rightsEnabled, bool, rightsenabled)
CONFIG_SETTER(set_accept_reports, bool, acceptReports)
CONFIG_SETTER(set_bc_trash, bool, bcTrash)
CONFIG_SETTER(set_os_trash, bool, osTrash)
CONFIG_SETTER(set_auto_lock, bool, autoLock)

void configurationmanager::change_speed_limits(bool limitUpload, double maxUpload, bool limitDownload,
                                               double maxDownload)
{
    QMutexLocker inner(&fieldMutex);
    config->limitUpload = limitUpload;
    config->maxUpload = maxUpload;
    config->limitDownload = limitDownload;
    config->maxDownload = maxDownload;
}

// With apply set, a real change of the flag loads or unloads the helper; otherwise the value is
// just recorded. The service runs with fieldMutex held, so it must not call back into a method
// that locks it.
void configurationmanager::set_helper(bool enabled, bool apply)
{
    QMutexLocker inner(&fieldMutex);
    if (apply) {
        auto services = taskfolderservices_slot().get();
        if (config->helper && !enabled && services)
            services->unload_helper();
        else if (!config->helper && enabled && services)
            services->load_helper();
    }
    config->helper = enabled;
}

void configurationmanager::set_filewatcher_type(int taskId, filewatchertype::filewatchertype type)
{
    QMutexLocker inner(&fieldMutex);
    for (auto& job : config->tasks)
        if (job.id == taskId)
            job.filewatcher_type = type;
}

// Returns the id of the new row, or 0 when the save failed or no new row matches. Both mutexes
// stay held from collecting the known ids to the final search, so another task cannot appear in
// between.
int configurationmanager::add_task(std::string const& localFolder, long long remoteFolderId,
                                   syncmode::syncmode mode, brinx::override_mode::override_mode overrideMode)
{
    QMutexLocker outer(&operationMutex);
    QMutexLocker inner(&fieldMutex);
    syncjob job;
    // The real id is known after the reload. With tasks 3 and 5 held before and 3, 5 and 6 after,
    // the search below returns 6 if its remote folder matches.
    job.id = 0;
    job.local_folder = localFolder;
    job.remote_folder_id = remoteFolderId;
    job.sync_mode = mode;
    job.override_mode = overrideMode;
    job.filewatcher_type = filewatchertype::Automatic;
    std::set<int> known;
    for (const auto& held : config->tasks)
        known.insert(held.id);
    config->tasks.push_back(job);
    const bool saved = psave_config_file();

    filesystem::customize_sync_dir_icon(localFolder);
    filesystem::create_shortcut_for_sync_dir(localFolder);

    // The new row, not an older task of the same remote folder.
    for (const auto& held : config->tasks)
        if (saved && known.count(held.id) == 0 && held.remote_folder_id == remoteFolderId)
            return held.id;
    return 0;
}

bool configurationmanager::delete_task(int taskId)
{
    QMutexLocker outer(&operationMutex);
    QMutexLocker inner(&fieldMutex);
    return pdelete_task(taskId);
}

// The erase comes after the clean-up because held must stay valid until then, and the save comes
// last because its reload replaces the list. An unknown id still saves, but returns false; true
// means the task was found, not that the save succeeded.
bool configurationmanager::pdelete_task(int taskId)
{
    auto held = std::find_if(config->tasks.begin(), config->tasks.end(),
                             [taskId](const syncjob& job) { return job.id == taskId; });
    bool found = false;
    if (held != config->tasks.end()) {
        const std::string folder = held->local_folder;
        filesystem::remove_sync_dir_icon(folder);

        int major = 0, minor = 0, patch = 0;
        macoswrapper::get_mac_os_x_version(major, minor, patch);
        std::cout << "OS Version is: " << major << "." << minor << "." << patch << std::endl;
        // Version 10.9 fails this test; 10.10 and 11.0 pass.
        if (major > 10 || (major == 10 && minor >= 10))
            if (auto overlay = overlayservice_slot().get())
                overlay->remove_folder(folder);

        dblog::key(dblog::info, "TV2_FSR_TASK_REINIT", folder, std::to_string(taskId));
        if (auto services = taskfolderservices_slot().get()) {
            // A rights failure of this type is logged and swallowed, so the shortcut, caches and
            // record are still removed.
            try {
                services->clean_folders_rights(folder);
            } catch (const taskfolderservices::rights_change_exception&) {
                dblog::key(dblog::error, "TV2_FSR_SYNC_EXCEPTION", folder);
            }
        }
        filesystem::remove_shortcut_of_sync_dir(folder);

        auto* facade = databasesynchronisation::get_instance();
        facade->delete_sync_dir(folder);
        facade->delete_caches_of_task(taskId);

        config->tasks.erase(held);
        found = true;
    }
    psave_config_file();
    return found;
}

void configurationmanager::reset_config()
{
    QMutexLocker outer(&operationMutex);
    QMutexLocker inner(&fieldMutex);
    // Each pdelete_task() reloads config and would invalidate a loop over its own list, so the ids
    // come from a copy.
    const userconfig copy = *config;
    for (const auto& job : copy.tasks)
        pdelete_task(job.id);
    config = std::make_unique<userconfig>();
    psave_config_file();
}

QList<RemoteEventEntity> configurationmanager::getLastEventsNumbers(int taskId)
{
    return databasesynchronisation::get_instance()->getEventsInTask(taskId);
}

std::unique_ptr<std::pair<unsigned long long, eventnumberlist>>
configurationmanager::get_last_events_numbers(int taskId)
{
    auto* facade = databasesynchronisation::get_instance();
    const auto rows = facade->get_events_numbers(taskId);
    if (!rows)
        return nullptr;
    // The pair is computed from the rows already read, so deleting stored numbers does not alter
    // it. A resume point of 0 leaves the stored numbers in place.
    const eventresume resume = compute_event_resume(*rows);
    if (resume.resume != 0)
        facade->delete_events_numbers(taskId, static_cast<long>(resume.resume));
    return std::make_unique<std::pair<unsigned long long, eventnumberlist>>(resume.resume, resume.backlog);
}

bool configurationmanager::delete_events_numbers(int taskId)
{
    return databasesynchronisation::get_instance()->delete_events_numbers(taskId);
}

// Maintenance

void userconfigmaintenance::reset()
{
    const userconfig copy = configurationmanager::get_instance()->get_config();
    const QString configDir = QString::fromStdString(filesystem::get_config_directory());
    auto* facade = databasesynchronisation::get_instance();
    facade->set_property("disconnectmode", "true");
    for (const auto& job : copy.tasks)
        facade->deleteTaskStatus(job.id);
    const std::string base = filesystem::get_application_base_directory();
    // removeRecursively() deletes the whole tree, so the path must first pass the check against
    // the base directory. A refusal is logged, and the clean-up and restart still follow.
    if (maintenancepaths::removable_inside(configDir.toStdString(), base))
        QDir(configDir).removeRecursively();
    else
        dblog::write(dblog::error, "[CFG] Dossier de configuration refuse pour la reinitialisation : " +
                                       configDir.toStdString());
    // Only the program's own temporary folder; the shared system one stays.
    filesystem::deleteAllTempFiles();
    restartApp();
}

void userconfigmaintenance::repair()
{
    // With no tasks there is nothing to mark, so it returns without deleting temporary files or
    // restarting.
    const QList<SyncTask> tasks = TaskManager::getInstance()->getTaskList();
    if (tasks.isEmpty())
        return;
    filesystem::deleteAllTempFiles();
    auto* facade = databasesynchronisation::get_instance();
    for (const auto& task : tasks)
        facade->updateTaskStatus(task.taskId, false, "none");
    restartApp();
}

// canonicalFilePath() resolves the /proc link to the real executable, so the result does not
// depend on the working directory: /opt/app/bin/prog gives /opt/app/bin/reboot.sh.
std::string userconfigmaintenance::restart_script_path()
{
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    const QString folder = QFileInfo(exe.canonicalFilePath()).absolutePath();
    return QDir(folder).absoluteFilePath(QStringLiteral("reboot.sh")).toStdString();
}

void userconfigmaintenance::restartApp()
{
    const std::string script = restart_script_path();
    // A script that others could have changed is not run; the check comes
    // before the quit, so a refused script leaves the program running.
    struct stat info
    {
    };
    // Mode 0755 passes; 0775 has the group write bit and is refused, as is a script that stat()
    // cannot find.
    if (::stat(script.c_str(), &info) != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        dblog::write(dblog::error, "[CFG] Script de redemarrage refuse : " + script);
        return;
    }
    // quit() asks the event loop to end and returns, so the next line still runs. The script
    // starts detached to outlive this process, and as an argument of /bin/sh it needs no execute
    // bit.
    QCoreApplication::quit();
    QProcess::startDetached(QStringLiteral("/bin/sh"), {QString::fromStdString(script)});
}
