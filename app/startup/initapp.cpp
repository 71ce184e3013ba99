/*
 * Carries the main thread from the process's start to its exit code. init_app prepares the
 * platform, logs and configuration, and can then leave early: for a service leftover, for an
 * instance that is already running, or after a maintenance command. Otherwise it starts the
 * runtime and the windows and stays in the event loop until the application quits. The order of
 * the steps matters, as later ones use the logs and configuration set up by earlier ones, and the
 * local objects are destroyed in reverse order at each return.
 */
#include "app/startup/initapp.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/miscmethods.h"
#include "MiscClasses/singleinstancechecker.h"
#include "api/businessmethods.h"
#include "app/maintenance/maintenanceentry.h"
#include "app/maintenance/startoptions.h"
#include "app/startup/ApplicationCleaning.h"
#include "app/startup/clientversion.h"
#include "app/startup/quitonsignal.h"
#include "app/startup/serviceleftover.h"
#include "app/startup/setupdecision.h"
#include "app/startup/startupruntime.h"
#include "app/startup/startupshell.h"
#include "lifecycle/applicationinitialisation.h"
#include "platform/fatal_signal_dump.h"
#include "platform/restart.h"
#include "platform/services.h"
#include "storage/configurationmanager.h"
#include "storage/userconfig.h"

#include "gui/fontmanager.h"
#include "gui/shell/displaymode.h"
#include "resources/resources_init.h"

#include <QApplication>
#include <QDir>
#include <QHostInfo>
#include <QSysInfo>
#include <ctime>

namespace {

const std::string finder_extension_id = "com.Brindlecove.BCFinder.BCFinderExtension";

// The file manager's extension is enabled on the systems the program knows
// to carry it; true when it was asked for.
bool enable_finder_extension()
{
    const platform::os_version os = platform::services().system_info()->version();
    // The minor number counts only for major version 10: 10.9 is refused, while 10.10 and 11.0
    // pass.
    if (os.major < 10 || (os.major == 10 && os.minor < 10))
        return false;
    platform::services().finder_extension()->enable(finder_extension_id);
    return true;
}

std::string start_banner()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32];
    // The format yields 19 characters and a terminator, which fits in the 32 bytes.
    std::strftime(date, sizeof(date), "%d/%m/%Y %H:%M:%S", &local);
    return std::string(date) + " - Brindlecove Ruved V" + client_version + " (" +
           QSysInfo::prettyProductName().toStdString() + ") - Mode Client - (" +
           QHostInfo::localHostName().toStdString() + ")";
}

} // namespace

int init::hand_over_to_running_instance(bool default_configuration, const userconfig& config)
{
    if (default_configuration || config.tasks.empty()) {
        businessmethods::bring_other_instance_to_front();
        return 1;
    }
    if (config.tasks.size() == 1) {
        miscmethods::open_file(config.tasks.front().local_folder);
        return 1;
    }
    // With several tasks, the parent folder is opened only if all of them share it. Tasks in
    // /home/a/X and /home/a/Y open their common parent; with /srv/Z added, the first task's folder
    // /home/a/X is opened instead. An empty parent counts as not shared.
    const std::string parent = genericfilesystem::get_parent(config.tasks.front().local_folder);
    bool same = !parent.empty();
    for (const syncjob& task : config.tasks)
        same = same && genericfilesystem::get_parent(task.local_folder) == parent;
    miscmethods::open_file(same ? parent : config.tasks.front().local_folder);
    return 1;
}

int init::init_app(int argc, char** argv)
{
    const bool extension_asked = enable_finder_extension();
    // Has to come before the QApplication, which loads its platform plugin while it is
    // constructed.
    displaymode::choose_platform();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QApplication app(argc, argv);
    // No focus ring on any widget.
    app.setStyleSheet(app.styleSheet() +
                      QStringLiteral("*:focus { outline: none !important; background: none !important; }"));
    init_ruved_resources();
    QDir::setCurrent(QString::fromStdString(miscmethods::get_application_directory()));
    // Called with null because the configuration has not been read yet; the call further down
    // repeats it with the loaded copy.
    applicationinitialisation::init_logs(nullptr);
    logger::get_instance()->header(start_banner());
    if (extension_asked)
        logger::log("[APP] Extension " + finder_extension_id + " : rien a activer sous Linux");
    internationalizationmanager::get_instance()->load_static_langs();
    displaymode::log_choice();

    configurationmanager* configuration = configurationmanager::get_instance();
    const bool default_configuration = configuration->is_default_configuration();
    // Stays as constructed when the configuration is the default one, so the steps that receive it
    // also receive the flag.
    userconfig copy;
    if (!default_configuration) {
        copy = configuration->get_config();
        applicationinitialisation::init_logs(&copy);
    }
    if (const std::optional<int> code = init::handle_service_leftover())
        return *code;

    fontmanager::get_instance();
    ApplicationCleaning cleaning;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &cleaning, &ApplicationCleaning::OnQuit);
    quitonsignal quit_on_signal;

    // A local of init_app, so it lives until the function returns, after the event loop has ended.
    singleinstancechecker instance;
    if (!instance.init(platform::has_restart_argument(argc, argv)))
        return hand_over_to_running_instance(default_configuration, copy);
    // Set only once the instance check has passed; a second start that hands over returns without
    // setting it.
    ApplicationCleaning::set_running_instance(true);
    // A crash from here on leaves a dump that the next start reports.
    const platform::fatal_signal_dump dumps(filesystem::get_crash_dump_directory(true));

    const bool setup = init::setup_needed(default_configuration, copy, argc, argv);
    // Only the first argument is examined: the word in any later position does not switch the mode
    // on.
    if (argc > 1 && std::string(argv[1]) == "sudo") {
        // The maintenance dispatcher writes the same line when it runs.
        if (setup)
            logger::log("[APP] Brindlecove Ruved est lance en mode SuperUser");
        applicationinitialisation::_isSUMode = true;
        startoptions::set_superuser_mode(true);
    }
    // The maintenance routine is skipped when a setup is needed. When it runs and returns false,
    // the process ends with code 0 and no window is started.
    if (!setup && !run_maintenance_command_line(argc, argv))
        return 0;
    if (setup)
        applicationinitialisation::_hasDisplayWizard = true;

    // Constructed before the windows start and stopped explicitly once exec() has returned, while
    // the application object and the other locals above still exist.
    startupruntime runtime;
    startupshell_slot().get()->start_windows(setup);
    filesystem::flushTempFiles();
    const int code = app.exec();
    runtime.stop();
    return code;
}
