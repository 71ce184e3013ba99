// At this stage the program hands a sign-in callback on, or only starts its log: it opens the log file in
// the application's "Logs" folder, writes the start banner and a line saying
// what it did, then stops the log writer and exits.

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/logger.h"
#include "api/oauthhandoff.h"
#include "app/maintenance/maintenanceentry.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QSysInfo>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

std::string start_banner()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof(date), "%d/%m/%Y %H:%M:%S", &local);
    return std::string(date) + " - Brindlecove Ruved V2.1.25.0 (" +
           QSysInfo::prettyProductName().toStdString() + ") - Mode Client - (" +
           QHostInfo::localHostName().toStdString() + ")";
}

} // namespace

int main(int argc, char** argv)
{
    // A second process started by the browser with the sign-in callback
    // hands the code to the running sign-in and ends.
    bool handed_over = false;
    if (oauth_handoff::parseArguments(argc, argv, handed_over))
        return 0;

    QCoreApplication app(argc, argv);

    logger* log = logger::get_instance();
    log->set_loggingLevel(LoggingLevel::DEBUG);
    const std::string log_path = filesystem::get_default_log_file_location();
    const bool to_file = log->set_logging_to_file(log_path);
    log->header(start_banner());

    // Maintenance words ("conflict", "resetevents", ...) run their routine
    // instead of the start and end the process with 0.
    if (!run_maintenance_command_line(argc, argv)) {
        logger::dispose();
        return 0;
    }

    logger::log("[INFO] Demarrage : seul le journal est en place pour l'instant, fin du programme");
    logger::dispose();

    if (to_file)
        std::printf("Brindlecove Ruved: log started in %s\n", log_path.c_str());
    else
        std::printf("Brindlecove Ruved: could not open the log file %s\n", log_path.c_str());
    return to_file ? 0 : 1;
}
