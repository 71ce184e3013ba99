#include "app/startup/startupseams.h"
#include "model/local_listing.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/folderrights.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/macoswrapper.h"
#include "MiscClasses/presentationprobe.h"
#include "api/apimanager.h"
#include "api/businessmethods.h"
#include "api/calltimeouts.h"
#include "api/platform_folder_infos.h"
#include "api/uploadseams.h"
#include "app/maintenance/startoptions.h"
#include "app/startup/appgroupproduct.h"
#include "app/startup/callbackfunctions.h"
#include "app/startup/clientversion.h"
#include "app/startup/commandservers.h"
#include "app/startup/engineproducts.h"
#include "app/startup/guishell.h"
#include "app/startup/legacytaskcontrol.h"
#include "app/startup/linkwindows.h"
#include "app/startup/productservices.h"
#include "app/startup/remotefolders.h"
#include "app/startup/settingsreporter.h"
#include "app/startup/startupshell.h"
#include "app/startup/supportreportproduct.h"
#include "app/startup/taskservices.h"
#include "engine/EventManager.h"
#include "engine/EventWorker.h"
#include "engine/FolderWatcher.h"
#include "engine/cache_comparison_service.h"
#include "engine/client_neighbours.h"
#include "engine/command_seams.h"
#include "engine/engine_services.h"
#include "engine/engine_time_seams.h"
#include "engine/engine_timing.h"
#include "engine/executor_factory.h"
#include "engine/executor_seams.h"
#include "engine/transfer_slot.h"
#include "engine/workers/block_download.h"
#include "engine/workers/download_sequence.h"
#include "engine/workers/transfer_pool_slot.h"
#include "engine/workers/worker_seams.h"
#include "errors/error_manager.h"
#include "errors/error_services.h"
#include "gui/desktopnotifier.h"
#include "gui/legacysettings/configurationlock.h"
#include "gui/settings/settingservices.h"
#include "gui/setup/setupproducts.h"
#include "gui/shell/displaymode.h"
#include "gui/shell/hubnotifier.h"
#include "gui/shell/initwindows.h"
#include "gui/shell/messageaggregator.h"
#include "gui/shell/setupwindow.h"
#include "gui/tray/trayicon.h"
#include "gui/tray/traypresence.h"
#include "http/blockrecords.h"
#include "http/fileanswerparser.h"
#include "http/transferprogresssink.h"
#include "ipc/overlayhelper.h"
#include "ipc/staterefresher.h"
#include "lifecycle/applicationinitialisation.h"
#include "model/FolderInfoCustom.h"
#include "model/acl_folder_rights.h"
#include "model/cache_services.h"
#include "model/ignore_list_service.h"
#include "model/local_cache_comparison.h"
#include "model/presyncclock.h"
#include "model/selective_sync_store.h"
#include "model/state_services.h"
#include "model/sync_event_engine.h"
#include "presync/ignorelistbridge.h"
#include "presync/pipelinewait.h"
#include "storage/engineservices.h"
#include "storage/folderscache_store_bridge.h"
#include "storage/foldertree_registry.h"
#include "storage/overlayservice.h"
#include "storage/selectivesyncstore.h"
#include "storage/statestore.h"
#include "transfer/TransferBroadcast.h"
#include "transfer/blockintervalsource.h"

#include <QString>
#include <functional>
#include <memory>

namespace {

template <typename Product, typename Interface> bool is(const std::shared_ptr<Interface>& current)
{
    return dynamic_cast<Product*>(current.get()) != nullptr;
}

// The watchers' batches go to the coordinator's local intake; a watcher
// that lost events has its folder compared with the task's cache.
class coordinator_intake : public local_event_intake
{
public:
    void add(const LocalEventEntity& event) override { EventManager::getInstance()->addLocalEvent(event); }
    void rescan(int task, const std::string& folder) override { rescan_folder_with_cache(task, folder); }
};

// The folder moves the platform refused, grouped into one message box per
// burst, each path also written to the log.
class aggregated_move_warning : public executor_seams::move_refused_warning
{
public:
    void warn(const std::string& path) override
    {
        if (presentationprobe::answered(presentationprobe::route::shown))
            return;
        logger::log("[GUI] Deplacement refuse par la plateforme : " + path);
        aggregate_move_refused(path);
    }
};

// The configuration the initialisation read from the platform.
class initialisation_server_config : public executor_seams::server_config_source
{
public:
    std::shared_ptr<const serverconfig> config() const override
    {
        return applicationinitialisation::getInstance()->getServerConfig();
    }
};

// The registry of the errors the windows show.
class process_error_registry : public executor_seams::error_registry_source
{
public:
    error_manager* registry() const override { return error_manager::get_instance(); }
};

// The error registry handles a deletion of the user's content.
class registry_content_deleted : public callbackfunctions::content_deleted_handler
{
public:
    void handle() override { error_manager::get_instance()->handle_delete_user_content_error(); }
};

// The platform client reads a file's versions for the links.
class client_file_versions : public businessmethods::file_versions_reader
{
public:
    std::list<FileInfoCustom*>* read(apifunctions& api, long long file_id) override
    {
        return read_file_versions(api, file_id);
    }
};

// "sudo" and "threadsnumber" of the command line reach the coordinator.
bool start_options_applied = false;
void apply_start_options()
{
    EventManager* manager = EventManager::getInstance();
    manager->setIsLaunchAsSudo(startoptions::superuser_mode());
    if (const std::optional<int> threads = startoptions::transfer_threads()) {
        manager->setPresyncThreadNumber(*threads);
        manager->setSyncThreadNumber(*threads);
    }
    start_options_applied = true;
}

// The platform client's waits: the defaults unless the command line cut them.
void install_call_timeouts()
{
    const std::optional<unsigned int> cut = startoptions::call_timeout();
    calltimeouts::values_slot().install(std::make_shared<const calltimeouts::values>(
        cut ? calltimeouts::capped(*cut) : calltimeouts::values()));
    apimanager::get_instance()->apply_call_timeouts();
}

// The coordinator's queued and ended transfers reach the transfers view.
class broadcast_announcer : public transfer_pool::transfer_announcer
{
public:
    void start_download(const QString& path) override
    {
        TransferBroadcast::getInstance()->startDownload(path);
    }
    void start_upload(const QString& path) override { TransferBroadcast::getInstance()->startUpload(path); }
    void end_transfer(const QString& path) override { TransferBroadcast::getInstance()->endTransfer(path); }
};

// Process threads get the real executor.
class process_executor_maker : public executor_factory::executor_maker
{
public:
    std::unique_ptr<EventWorker> make(QObject* parent) override
    {
        return std::make_unique<EventWorker>(true, parent);
    }
};

// The running application's tray icon, named with the client's version.
void install_tray_presence()
{
    TrayIcon::setProductText(QString::fromStdString(tolvaneconstants::PRODUCT_NAME) + QLatin1Char(' ') +
                             QLatin1String(client_version));
    InitWindows::presence_slot().install(std::make_shared<const InitWindows::presence>(traypresence::attach));
}

void install_update_user()
{
    macoswrapper::update_user user;
    user.ask_install = [] {
        const std::shared_ptr<startupshell> shell = startupshell_slot().get();
        return shell && shell->ask_install_update();
    };
    user.tell = [](const std::string& title, const std::string& text) {
        if (const std::shared_ptr<startupshell> shell = startupshell_slot().get())
            shell->update_in_progress(title, text);
    };
    macoswrapper::update_user_slot().install(
        std::make_shared<const macoswrapper::update_user>(std::move(user)));
}

} // namespace

std::vector<startupseam> startup_seams()
{
    using namespace brinx::ntfs;
    return {
        // The engine's clock and the timers of its waits (a test may have put
        // a manual clock there first; it is kept).
        {"engine_clock",
         [] {
             if (!engine_clock_slot().installed())
                 engine_clock_slot().install(std::make_shared<system_engine_clock>());
         },
         [] { return engine_clock_slot().installed(); }},
        {"engine_scheduler",
         [] {
             if (!engine_scheduler_slot().installed())
                 engine_scheduler_slot().install(std::make_shared<qt_engine_scheduler>());
         },
         [] { return engine_scheduler_slot().installed(); }},
        // The pipeline's local time (a test's clock put there first is kept).
        {"presync_clock",
         [] {
             if (!presyncclock::source_slot().installed())
                 presyncclock::source_slot().install(
                     std::make_shared<const presyncclock::source>(presyncclock::system_now));
         },
         [] { return presyncclock::source_slot().installed(); }},
        // The pauses of the pipeline's threads (a test's pauser put there first is kept).
        {"pipeline_pause",
         [] {
             if (!pipelinewait::pauser_slot().installed())
                 pipelinewait::pauser_slot().install(
                     std::make_shared<const pipelinewait::pauser>(pipelinewait::system_pause));
         },
         [] { return pipelinewait::pauser_slot().installed(); }},
        // Storage below the tree model.
        {"foldertree_registry", [] { foldertree_registry::install(); },
         [] { return is<foldertree_registry>(foldertreeservice_slot().get()); }},
        {"folderscache_store_bridge", [] { folderscache_store_bridge::install(); },
         [] { return is<folderscache_store_bridge>(folders_cache_store_slot().get()); }},
        {"selectivesyncstore", [] { selectivesyncstore::install(); },
         [] { return is<selectivesyncstore>(selective_sync_store_slot().get()); }},
        {"synctypereader", [] { folder_sync_type_reader_slot().install(std::make_shared<synctypereader>()); },
         [] { return is<synctypereader>(folder_sync_type_reader_slot().get()); }},
        {"database_state_store", [] { install_database_state_store(); },
         [] { return path_state_store_slot().get() != nullptr; }},
        {"state_refresher", [] { install_state_refresher(); },
         [] { return explorer_refresher::maker_slot().installed(); }},
        {"overlayhelper", [] { overlayhelper::install(); },
         [] { return is<overlayhelper>(overlayservice_slot().get()); }},
        {"appgroup_server", [] { appgroupservice_slot().install(std::make_shared<appgroup_product>()); },
         [] { return is<appgroup_product>(appgroupservice_slot().get()); }},
        {"task_folder_services",
         [] { taskfolderservices_slot().install(std::make_shared<task_folder_services>()); },
         [] { return is<task_folder_services>(taskfolderservices_slot().get()); }},
        // The tree model's own needs.
        {"ignorelistbridge", [] { ignorelistbridge::install_for_model(); },
         [] { return is<ignorelistbridge>(ignore_list_service_slot().get()); }},
        {"badgestateservice", [] { badgestateservice_slot().install(std::make_shared<state_badges>()); },
         [] { return is<state_badges>(badgestateservice_slot().get()); }},
        {"listing_filter", [] { listing_filter_slot().install(std::make_shared<sync_filter_listing>()); },
         [] { return listing_filter_slot().installed(); }},
        {"folder_protection",
         [] { filesystem::folder_protection_slot().install(std::make_shared<task_folder_protection>()); },
         [] { return filesystem::folder_protection_slot().installed(); }},
        {"acl_rights", [] { rights_backend_slot().install(std::make_shared<acl_rights>()); },
         [] { return is<acl_rights>(rights_backend_slot().get()); }},
        {"folders_manager_lookups",
         [] { folders_manager_lookups_slot().install(std::make_shared<task_folder_lookups>()); },
         [] { return folders_manager_lookups_slot().installed(); }},
        // The platform client behind the lower layers.
        {"platform_folder_infos",
         [] { custom_folder_infos_source_slot().install(std::make_shared<platform_folder_infos>()); },
         [] { return custom_folder_infos_source_slot().installed(); }},
        {"tree_platform_client",
         [] { tree_platform_client_slot().install(std::make_shared<signed_in_tree_client>()); },
         [] { return is<signed_in_tree_client>(tree_platform_client_slot().get()); }},
        {"remotefolderservice", install_remote_folders, remote_folders_installed},
        {"branch_synchronizer",
         [] { branch_synchronizer_slot().install(std::make_shared<signed_in_branch_synchronizer>()); },
         [] { return is<signed_in_branch_synchronizer>(branch_synchronizer_slot().get()); }},
        {"file_versions_reader",
         [] {
             businessmethods::file_versions_reader_slot().install(std::make_shared<client_file_versions>());
         },
         [] { return is<client_file_versions>(businessmethods::file_versions_reader_slot().get()); }},
        {"upload_answer_parser",
         [] { file_answer_parser_slot().install(std::make_shared<upload_answer_parser>()); },
         [] { return file_answer_parser_slot().installed(); }},
        {"block_interval_source",
         [] { block_interval_source_slot().install(std::make_shared<blockshandler_interval_source>()); },
         [] { return is<blockshandler_interval_source>(block_interval_source_slot().get()); }},
        // The engine, once the coordinator exists.
        {"engine_services", [] { engine_services::install(); },
         [] {
             return is<engine_services>(cache_engine_service_slot().get()) &&
                    is<engine_services>(selective_sync_engine_slot().get()) &&
                    is<engine_services>(engineservices_slot().get());
         }},
        {"cache_comparison", [] { cache_comparison_service::install(); },
         [] { return is<cache_comparison_service>(local_cache_comparison_slot().get()); }},
        {"local_event_listener",
         [] { local_event_intake_slot().install(std::make_shared<coordinator_intake>()); },
         [] { return is<coordinator_intake>(local_event_intake_slot().get()); }},
        {"start_options", apply_start_options, [] { return start_options_applied; }},
        {"call_timeouts", install_call_timeouts, [] { return calltimeouts::values_slot().installed(); }},
        // The transfers and the sync errors.
        {"transfer_broadcast", [] { TransferBroadcast::getInstance(); },
         [] { return transfer_progress::installed(); }},
        {"executor_factory",
         [] { executor_factory::executor_maker_slot().install(std::make_shared<process_executor_maker>()); },
         [] { return is<process_executor_maker>(executor_factory::executor_maker_slot().get()); }},
        {"transfer_pool", [] { transfer_pool_slot::install(); },
         [] { return transfer_pool::pool_thread_maker_slot().installed(); }},
        {"transfer_announcements",
         [] { transfer_pool::transfer_announcer_slot().install(std::make_shared<broadcast_announcer>()); },
         [] { return is<broadcast_announcer>(transfer_pool::transfer_announcer_slot().get()); }},
        {"worker_services", [] { worker_services_slot().install(worker_services::product()); },
         [] { return worker_services_slot().installed(); }},
        {"error_event_queue",
         [] { error_event_queue_slot().install(std::make_shared<coordinator_event_queue>()); },
         [] { return is<coordinator_event_queue>(error_event_queue_slot().get()); }},
        {"content_deleted_handler",
         [] {
             callbackfunctions::content_deleted_handler_slot().install(
                 std::make_shared<registry_content_deleted>());
         },
         [] {
             return is<registry_content_deleted>(callbackfunctions::content_deleted_handler_slot().get());
         }},
        // The local folder moves: the refused ones are listed in one warning.
        {"move_refusal_warnings",
         [] {
             executor_seams::move_refused_warning_slot().install(std::make_shared<aggregated_move_warning>());
         },
         [] { return is<aggregated_move_warning>(executor_seams::move_refused_warning_slot().get()); }},
        // The engine's notices (end of the presync, of a first synchronisation).
        {"user_notifier", [] { user_notifier_slot().install(std::make_shared<hub_notifier>()); },
         [] { return is<hub_notifier>(user_notifier_slot().get()); }},
        // What the engine reads of the layers above it: the platform's public
        // configuration and the registry of the errors shown to the user.
        {"server_config",
         [] {
             executor_seams::server_config_source_slot().install(
                 std::make_shared<initialisation_server_config>());
         },
         [] { return is<initialisation_server_config>(executor_seams::server_config_source_slot().get()); }},
        {"error_registry",
         [] {
             executor_seams::error_registry_source_slot().install(std::make_shared<process_error_registry>());
         },
         [] { return is<process_error_registry>(executor_seams::error_registry_source_slot().get()); }},
        // Rights and platform commands.
        {"command_program_end",
         [] { command_seams::program_end_slot().install(std::make_shared<command_seams::qt_program_end>()); },
         [] { return command_seams::program_end_slot().installed(); }},
        // The task start and stop.
        {"task_starter", [] { task_starter_slot().install(std::make_shared<task_start_service>()); },
         [] { return task_starter_slot().installed(); }},
        {"error_task_stopper",
         [] { error_task_stopper_slot().install(std::make_shared<task_stop_service>()); },
         [] { return is<task_stop_service>(error_task_stopper_slot().get()); }},
        // The same, for the tasks added and removed in the settings window.
        {"legacy_task_control",
         [] { legacytasks::task_control_slot().install(std::make_shared<legacy_task_control>()); },
         [] { return is<legacy_task_control>(legacytasks::task_control_slot().get()); }},
        // Downloads: the worker's sequence and the block rebuild.
        {"worker_download_sequence",
         [] { worker_download_sequence_slot().install(std::make_shared<download_sequence>()); },
         [] { return is<download_sequence>(worker_download_sequence_slot().get()); }},
        {"block_download_engine",
         [] { block_download_engine_slot().install(std::make_shared<block_download_product>()); },
         [] { return is<block_download_product>(block_download_engine_slot().get()); }},
        // The support report behind the platform's commands and the corrupt-cache checks.
        {"support_report",
         [] { command_seams::support_report_slot().install(std::make_shared<support_report_product>()); },
         [] { return is<support_report_product>(command_seams::support_report_slot().get()); }},
        // The settings window's "Send error report".
        {"settings_support_reporter",
         [] {
             settingservices::support_reporter_slot().install(std::make_shared<settings_support_reporter>());
         },
         [] { return is<settings_support_reporter>(settingservices::support_reporter_slot().get()); }},
        // The desktop's notifications: its service, else the tray icon, else the
        // log (a test's notifier put there first is kept).
        {"desktop_notifier",
         [] {
             if (!desktop_notifier_slot().installed())
                 desktop_notifier_slot().install(desktop_notifier::standard());
         },
         [] { return desktop_notifier_slot().installed(); }},
        // The self-update's question and notice, through the GUI shell.
        {"update_user", install_update_user, [] { return macoswrapper::update_user_slot().installed(); }},
        // The tray icon once the windows start.
        {"tray_presence", install_window_seams, [] { return InitWindows::presence_slot().installed(); }},
        // The first-run setup window and the settings' folder tree.
        {"setupwindow", install_window_seams,
         [] { return is<setup_window_product>(setupwindow_slot().get()); }},
        {"folder_selection", install_window_seams,
         [] { return is<folder_selection_dialogs>(settingservices::folder_selection_slot().get()); }},
        // Who may change a locked configuration: an administrator of the platform account.
        {"admin_check",
         [] {
             brinx::config::admin_check_slot().install(
                 std::make_shared<brinx::config::platform_admin_check>());
         },
         [] { return is<brinx::config::platform_admin_check>(brinx::config::admin_check_slot().get()); }},
    };
}

void install_window_seams()
{
    // The windows attach the icon when they start, before the start-up thread runs.
    if (!InitWindows::presence_slot().installed())
        install_tray_presence();
    // Kept once installed: the setup's window may be open on the GUI thread.
    if (!is<setup_window_product>(setupwindow_slot().get()))
        setupwindow_slot().install(std::make_shared<setup_window_product>());
    if (!is<folder_selection_dialogs>(settingservices::folder_selection_slot().get()))
        settingservices::folder_selection_slot().install(std::make_shared<folder_selection_dialogs>());
}

void install_startup_seams()
{
    for (const startupseam& seam : startup_seams()) {
        seam.install();
        logger::log("[APP] Service installe : " + seam.name);
    }
}

namespace {

// How a seam's call reaches the user, asked of the call itself.
bool shows(const std::function<void()>& call)
{
    presentationprobe::scope probe;
    call();
    return probe.take() == presentationprobe::route::shown;
}

} // namespace

std::vector<std::string> seams_that_only_log()
{
    std::vector<std::string> left;
    const auto check = [&left](const std::string& name, const std::function<void()>& call) {
        if (!shows(call))
            left.push_back(name);
    };
    if (const std::shared_ptr<startupshell> shell = startupshell_slot().get()) {
        check("startupshell.ask_install_update", [&shell] { shell->ask_install_update(); });
        check("startupshell.update_in_progress", [&shell] { shell->update_in_progress("", ""); });
    }
    const auto servers = std::dynamic_pointer_cast<commandservers>(localservers_slot().get());
    if (const std::shared_ptr<commandserverwindows> windows = servers ? servers->windows() : nullptr)
        check("link_windows.show_notice",
              [&windows] { windows->show_notice(QString(), QString(), true, {}); });
    const std::shared_ptr<user_notifier> notifier = user_notifier_slot().get();
    check("user_notifier.add", [&notifier] {
        if (notifier)
            notifier->add(QString(), QString(), QString());
    });
    const std::shared_ptr<executor_seams::move_refused_warning> warning =
        executor_seams::move_refused_warning_slot().get();
    check("move_refusal_warnings.warn", [&warning] {
        if (warning)
            warning->warn(std::string());
    });
    check("desktop_notifier.notify", [] { desktop_notifier::in_use()->notify(QString(), QString()); });
    check("folder_selection.open", [] { settingservices::folders()->open(0, nullptr); });
    const std::shared_ptr<setupwindow> setup = setupwindow_slot().get();
    check("setupwindow.open", [&setup] {
        if (setup)
            setup->open({});
    });
    // Once the main windows started, the icon is in the panel.
    const auto gui = std::dynamic_pointer_cast<gui_shell>(startupshell_slot().get());
    const bool started = gui && gui->windows() && gui->windows()->controller();
    if (started && !(TrayIcon::existing() && TrayIcon::existing()->isVisible()))
        left.push_back("tray_presence");
    return left;
}

std::vector<std::string> seams_left_on_default()
{
    return seams_left_on_default(displaymode::windows_shown());
}

std::vector<std::string> seams_left_on_default(bool windows_shown)
{
    std::vector<std::string> left;
    for (const startupseam& seam : startup_seams())
        if (!seam.installed())
            left.push_back(seam.name);
    if (brinx::ntfs::get_server_rights() == brinx::ntfs::server_rights::unknown)
        left.push_back("server_rights");
    if (!lock_type_from_server_config())
        left.push_back("lock_type");
    // Installed by the program entry, which owns the application object; a
    // shell whose windows would only be a log line does not count.
    const std::shared_ptr<startupshell> shell = startupshell_slot().get();
    if (!shell || !shows([&shell] { shell->start_windows(false); }))
        left.push_back("startupshell");
    if (!localservers_slot().get())
        left.push_back("localservers");
    // The command server's link requests open windows, not only a log line.
    const auto servers = std::dynamic_pointer_cast<commandservers>(localservers_slot().get());
    const std::shared_ptr<commandserverwindows> windows = servers ? servers->windows() : nullptr;
    if (servers && (!windows || !shows([&windows] { windows->open_share_link({std::string()}); }) ||
                    !shows([&windows] { windows->open_upload_link(std::string()); })))
        left.push_back("link_windows");
    // With a display, no notice, question or presence falls back to a log line.
    if (windows_shown)
        for (const std::string& name : seams_that_only_log())
            left.push_back(name);
    return left;
}
