// The application initialisation: sign-in, platform reads, task registration
// and start of the engine's presync phase.
#include "lifecycle/applicationinitialisation.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/folderrights.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "api/apifunctions.h"
#include "api/apimanager.h"
#include "app/maintenance/startoptions.h"
#include "app/startup/callbackfunctions.h"
#include "app/startup/frepeat.h"
#include "app/startup/taskregistration.h"
#include "app/startup/taskretry.h"
#include "engine/EventManager.h"
#include "http/connectionspeedmanager.h"
#include "storage/SyncTask.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "storage/userconfig.h"

#include <boost/bind/bind.hpp>
#include <boost/tuple/tuple.hpp>

namespace {

// Only text for the refusal message. The refusal itself rests on the VersionTooOld answer, so a
// new value here changes no check.
const char* const required_version = "6.1.1080";
// First pause between attempts. frepeat doubles it after each failure: 50, 100, 200 ms and so on,
// up to its cap of 180000 ms.
constexpr std::uint32_t retry_delay_ms = 50;

template <typename... Args> std::string tr(const std::string& key, const Args&... args)
{
    return internationalizationmanager::get_instance()->get_translation_for(key, args...);
}

void log_at(const std::string& text, LoggingLevel level, guilogging::guilogging gui = guilogging::NO_GUI)
{
    logger::get_instance()->log(text, level, gui);
}

std::string version_text(const boost::tuples::tuple<unsigned int, unsigned int, unsigned int>& version)
{
    return std::to_string(version.get<0>()) + "." + std::to_string(version.get<1>()) + "." +
           std::to_string(version.get<2>());
}

} // namespace

// Runs the start-up in a fixed order: sign-in, platform version, server configuration, last event
// number, task registration, task start, presync, then local servers and crons. A false return
// means that the engine was not started. show_error begins as true and is cleared where the
// connection failed or the platform is too old, cases that are logged on their own.
bool applicationinitialisation::initialise(bool& show_error)
{
    logger::log("[API] applicationinitialisation::initialise...");
    show_error = true;
    configurationmanager* configuration = configurationmanager::get_instance();
    // A local copy: what later steps store through the configuration manager does not show in it.
    // The rights flag compared further down is therefore the one read here.
    userconfig config = configuration->get_config();
    logger::log("[CFG] Config recuperee");
    logger::log(config.helper ? "[CFG] Les utilitaires sont actives."
                              : "[CFG] Les utilitaires ne sont pas actives.");
    if (config.username.empty())
        return false;

    init_transfer_speed(config);
    logger::log("[CFG] Limitation de vitesse ok");
    filesystem::check_task_directories(config.tasks, true);
    logger::log("[CFG] Verification des repertoires de synchro ok");
    logger::log("[API] Raccourcis ok");
    init_overlays(config);
    logger::log("[API] Overlays ok");
    init_lan_sync(config);
    logger::log("[API] Lan sync ok");

    // Only a placeholder client; init_connection replaces it with the API manager's own.
    apifunctions api(false, "", 0);
    logger::log("[API] Adresse de la plateforme : \"" + config.apiHost + "\"");
    if (!init_connection(config, api)) {
        show_error = false;
        logger::log("[API] Erreur de connection");
        return false;
    }
    logger::log("[API] Connection ok");
    apimanager* manager = apimanager::get_instance();
    accountinfos account = manager->get_account();
    logger::log("[API] Account ok");
    // Runs after each attempt of the frepeat loops below. After a failure it refreshes api and
    // account in place, and since the producers capture api by reference, their next attempt uses
    // the new client. It refers to locals of this method, so it must not be kept beyond it.
    after_attempt callback =
        boost::bind(&callbackfunctions::update_api_informations, boost::placeholders::_1,
                    boost::ref(*manager), boost::ref(*configuration), boost::ref(api), &account);
    logger::log("[API] Disconnect callback ok");

    boost::tuples::tuple<unsigned int, unsigned int, unsigned int> version(0, 0, 0);
    // An attempt limit of 0 means no limit. The validator rejects OtherError alone, so
    // VersionTooOld ends the loop at once and is handled below.
    const ApiResponse checked = frepeat::repeat_until_valid<ApiResponse>(
        [&api, &version] { return api.check_platform_version(&version); },
        callbackfunctions::platform_version_frepeat_valid, 0, retry_delay_ms, &callback);
    if (checked == VersionTooOld) {
        manager->disconnect(false);
        log_at(tr("TV2_INVALID_PLATFORM_VERSION", version_text(version), required_version),
               LoggingLevel::FATAL);
        log_at(tr("TV_GUI_PLATFORM_VERSION_ERROR"), LoggingLevel::ALL, guilogging::ERROR);
        show_error = false;
        return false;
    }
    if (checked != Ok)
        return false; // stopped while the platform gave no usable answer
    _platform_version = version_text(version);
    log_at(tr("TV2_PLATFORM_VERSION", _platform_version), LoggingLevel::DEBUG);

    // Must succeed before getServerConfig is read: the pointer is used below without a null check.
    if (!init_server_config(api, &callback))
        return false;
    const std::shared_ptr<const serverconfig> server = getServerConfig();

    EventManager* engine = EventManager::getInstance();
    // The platform's thread counts are applied only while both counts are 2. With 2 and 4, for
    // example, both stay as they are.
    if (engine->getPresyncThreadNumber() == 2 && engine->getSyncThreadNumber() == 2) {
        engine->setPresyncThreadNumber(static_cast<int>(server->presync_thread));
        engine->setSyncThreadNumber(static_cast<int>(server->sync_thread));
    }
    engine->setIsLaunchAsService(_isLaunchAsService);
    engine->setIsLaunchAsSudo(_isSUMode || startoptions::superuser_mode());

    // With differ set to true and 0 as the reference, the loop goes on until the event number is
    // not 0. A 0 can thus only come out after a stop request.
    const long long last_event = frepeat::repeat<long long>([&api] { return api.get_actual_event_id(); }, 0LL,
                                                            true, 0, retry_delay_ms, &callback);
    if (last_event == 0)
        return false; // stopped before the platform answered

    log_at(tr("TV_GUI_GENERATING_EVENTS"), LoggingLevel::INFO, guilogging::STATUS);
    ConnectionSpeedManager::get_instance()->set_generating_events(true);
    databasesynchronisation* db = databasesynchronisation::get_instance();
    db->delete_events_numbers(0);

    const std::vector<syncjob> tasks = config.tasks;
    // Only a change of the platform's rights flag since the last start
    // touches the tasks (on: each counts as never synchronised; off: the
    // rights entries the program added go).
    if (server->rights != config.rightsenabled) {
        logger::log(
            std::string("[DBG] Gestion des droits modifiee sur la plateforme depuis le dernier demarrage. "
                        "config_right=") +
            (config.rightsenabled ? "1" : "0") + " plateform_right=" + (server->rights ? "1" : "0"));
        for (const syncjob& task : tasks) {
            if (server->rights)
                db->updateTaskStatus(task.id, false);
            else
                brinx::ntfs::clean_folders_rights(task.local_folder);
        }
        // Stored after the loop, so a start that breaks off among the tasks still finds the
        // difference next time and goes through them again.
        configuration->set_rightsEnabled(server->rights);
        configuration->save_config_file();
    }
    firstStartOrUpdate(tasks);

    logger::log("[CFG] Verification de la configuration des taches de synchronisation");
    // Looks for database rows whose task id is missing from the configuration. They are logged and
    // left in place, and the start goes on.
    for (const SyncTask& row : db->getTasksSync()) {
        bool known = false;
        for (const syncjob& task : tasks)
            known = known || task.id == row.taskId;
        if (!known)
            log_at("[CFG] Configuration corrompue. Tache de synchronisation fantome detectee taid=" +
                       std::to_string(row.taskId),
                   LoggingLevel::ERROR);
    }
    logger::log("[CFG] Verification de la configuration des taches de synchronisation terminee");

    // Every task is registered with the last event number before the first one is started. One
    // failed registration ends the whole initialisation.
    for (const syncjob& task : tasks)
        if (!register_task(task, static_cast<unsigned long long>(last_event)))
            return false;

    for (const syncjob& task : tasks) {
        const ApiResponse access = api.canAccessFolder(task.remote_folder_id);
        // Only these two answers remove the task. Any other answer, OtherError included, lets it
        // start, so a passing platform error does not cost the user a task.
        if (access == NotFound || access == Forbidden) {
            purge_task(task);
            continue;
        }
        // If the account carries no id, the owner id kept in the database stands in for it.
        std::string account_id = account.id;
        if (account_id.empty())
            account_id = db->getOwnerId().toStdString();
        bool started = false;
        {
            // Shared with the later tries, so that two init_task calls never overlap. The block
            // ends before retry_later is called, which keeps the mutex free for the function
            // handed over there.
            std::lock_guard<std::mutex> lock(taskretry::start_mutex());
            started = init_task(task, api, account_id, config.secureCompare);
        }
        if (started)
            continue;
        // Tried again beside the start-up: the tasks after it start meanwhile.
        const bool secure = config.secureCompare;
        // The values are captured by copy and the client is fetched anew on each try, because the
        // locals of this method may be gone by then. The object itself must outlive the tries;
        // stop_started_threads joins them.
        taskretry::retry_later(task.local_folder, task.id, [this, task, account_id, secure] {
            std::lock_guard<std::mutex> lock(taskretry::start_mutex());
            return init_task(task, apimanager::get_instance()->get_api(), account_id, secure);
        });
    }
    if (tasks.empty() && task_registry_empty())
        return false;

    manager->set_one_or_more_task_active(!tasks.empty());
    // The status is set to Presync before the presync thread is set going.
    engine->setEventManagerStatus(EventManager::Presync);
    // The path states of pending local events.
    if (configuration->get_config().helper)
        QMetaObject::invokeMethod(
            engine, [engine] { engine->parseOverlays(); }, Qt::QueuedConnection);
    engine->processPresyncThread();

    init_configuration_updater();
    activate_overlays(config.helper);
    init_tcp_server(tasks);
    register_tasks_overlays(tasks, config.helper);
    // Ends the phase opened before the tasks were handled, now that presync and the local servers
    // have been started.
    ConnectionSpeedManager::get_instance()->set_generating_events(false);
    init_crons();
    return true;
}
