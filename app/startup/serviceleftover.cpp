/*
 * Looks for a leftover request file at start, logs its lines and acts on the first one that asks
 * for the service. An empty result lets the start go on; a number is the exit code.
 */
#include "app/startup/serviceleftover.h"

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/miscmethods.h"
#include "storage/configurationmanager.h"
#include "storage/userconfig.h"

#include <QFile>
#include <QStandardPaths>
#include <QTextStream>

std::string init::service_leftover_path()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString() +
           "\\Brindlecove Ruved\\service.ini";
}

std::optional<int> init::handle_service_leftover()
{
    QFile file(QString::fromStdString(service_leftover_path()));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QTextStream in(&file);
    logger* log = logger::get_instance();
    while (!in.atEnd()) {
        const QString line = in.readLine();
        log->log(line.toStdString(), LoggingLevel::INFO, guilogging::NO_GUI);
        // The whole line must match, case and spaces included; others are only logged.
        if (line != QLatin1String("runasservice = true"))
            continue;
        if (configurationmanager::get_instance()->get_config().isConfigLocked) {
            log->log(internationalizationmanager::get_instance()->get_translation_for(
                         "TV_GUI_CONFLOCK_CONFIG_LOCKED"),
                     LoggingLevel::ERROR, guilogging::ERROR);
            // Returns without removing the file, so the next start finds the request again.
            return 1;
        }
        // Started with an argument list from our own folder; its start is not looked at.
        miscmethods::execute_command(miscmethods::get_application_directory() + "BCServiceInstaller.exe");
        // Removed before returning, or each later start would launch the installer again and exit.
        file.close();
        file.remove();
        return 0;
    }
    file.close();
    file.remove();
    return std::nullopt;
}
