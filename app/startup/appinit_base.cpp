// Start flags, logs and the process-wide singletons of the start-up object.
#include "lifecycle/applicationinitialisation.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/cronmanager.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/msgdispatch.h"
#include "api/apimanager.h"
#include "engine/FolderWatcher.h"
#include "model/brindlecovelocks.h"
#include "model/folders_manager.h"
#include "model/internal_locks.h"
#include "model/state_manager.h"
#include "presync/eventsmanager.h"
#include "presync/pollermanager.h"
#include "presync/raweventsmanager.h"
#include "presync/threadmanagement.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "storage/eventnumbersmanager.h"
#include "storage/userconfig.h"
#include "transfer/lan/lan_manager.h"

#include <QtGlobal>

bool applicationinitialisation::_isSUMode = false;
bool applicationinitialisation::_hasDisplayWizard = false;
bool applicationinitialisation::_isLaunchAsService = false;
std::string applicationinitialisation::_platform_version;

namespace {

// French log lines of Qt itself, through the program's log.
void qt_message(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    const std::string line = "[QT] " + text.toStdString();
    // Only Qt's warning, critical and fatal messages keep their weight; the remaining types, debug
    // and info, go to the debug log.
    if (type == QtWarningMsg)
        logger::warning_log(line);
    else if (type == QtCriticalMsg || type == QtFatalMsg)
        logger::error_log(line);
    else
        logger::dbg_log(QString::fromStdString(line));
}

} // namespace

// Returns a copy made while the mutex is held, so the caller keeps no reference to a string that
// may change under it.
std::string applicationinitialisation::getDeletedFilePath() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return deleted_file_path_;
}

// A null config is allowed: the log then runs at DEBUG level into the default file.
void applicationinitialisation::init_logs(const userconfig* config)
{
    logger* log = logger::get_instance();
    if (config != nullptr) {
        log->set_loggingLevel(config->loggingLevel);
        // An empty logFile in the settings selects the default location. With logToConsole on, no
        // file is set here.
        if (!config->logToConsole)
            log->set_logging_to_file(config->logFile.empty() ? filesystem::get_default_log_file_location()
                                                             : config->logFile);
    } else {
        log->set_loggingLevel(LoggingLevel::DEBUG);
        log->set_logging_to_file(filesystem::get_default_log_file_location());
    }
    // Installed after the level and the target are set, so Qt's messages already follow them. The
    // handler is process-wide and replaces the one before it.
    qInstallMessageHandler(qt_message);
}

// The returned instances are not used: the calls are there to have each singleton made now, in a
// fixed order, instead of at some later first use.
void applicationinitialisation::init_singletons()
{
    // The error registry and the window-focus listener are not part of this
    // build; the poller manager is made on its first use (a task stop).
    internationalizationmanager::get_instance();
    msgdispatch::get_instance();
    logger::get_instance();
    configurationmanager::get_instance();
    apimanager::get_instance();
    raweventsmanager::get_instance();
    eventsmanager::get_instance();
    internal_locks::get_instance();
    brindlecovelocks::get_instance();
    folders_manager::get_instance();
    eventnumbersmanager::get_instance();
    databasesynchronisation::get_instance();
    state_manager::get_instance();
    LocalEventListener::getInstance();
    threadmanagement::get_instance();
    cronmanager::get_instance();
    lan::manager::get_instance();
}

// The order is not the reverse of init_singletons: the engine's parts go first, and the API
// manager, configuration, message dispatch and translations they may lean on go last. The logger
// is not disposed here.
void applicationinitialisation::dispose_singletons()
{
    raweventsmanager::dispose();
    eventsmanager::dispose();
    internal_locks::dispose();
    brindlecovelocks::dispose();
    folders_manager::dispose();
    eventnumbersmanager::dispose();
    databasesynchronisation::dispose();
    state_manager::dispose();
    LocalEventListener::dispose();
    threadmanagement::dispose();
    // init_singletons does not make this one, so there may be no instance to dispose.
    // stop_started_threads also disposes it and threadmanagement, so both calls can come a second
    // time.
    pollermanager::dispose();
    cronmanager::dispose();
    lan::manager::dispose();
    apimanager::dispose();
    configurationmanager::dispose();
    msgdispatch::dispose();
    internationalizationmanager::dispose();
}
