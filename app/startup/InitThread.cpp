/*
 * Prepares the program on its own thread and then stays in an event loop. The order matters:
 * singletons first, then the seams and server settings, and only then the configuration that
 * steers the remaining steps. A launched update or a failed initialisation ends the thread early,
 * without the done signal.
 */
#include "app/startup/InitThread.h"

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/stoprequest.h"
#include "app/startup/serversettings.h"
#include "app/startup/startupseams.h"
#include "app/support/crashdump.h"
#include "app/support/tolvanesupport.h"
#include "app/update/updatetask.h"
#include "lifecycle/applicationinitialisation.h"
#include "storage/configurationmanager.h"
#include "storage/userconfig.h"

namespace {

std::string text_of(const std::string& key)
{
    return internationalizationmanager::get_instance()->get_translation_for(key);
}

} // namespace

void InitThread::run()
{
    applicationinitialisation* init = applicationinitialisation::getInstance();
    init->init_singletons();
    install_startup_seams();
    apply_server_settings();
    const userconfig config = configurationmanager::get_instance()->get_config();
    // A crash report goes out only when the configuration accepts reports and a dump exists.
    if (config.acceptReports && !crashdump::crash_dumps_available().empty())
        TolvaneSupport::send_bug_report(true, "crash", "");
    // A launched update ends the program: nothing is initialised here.
    if (!applicationinitialisation::_hasDisplayWizard && updatetask::check_update())
        return;
    if (config.helper)
        emit helperInstallationNeeded(true);
    logger::get_instance()->log(text_of("TV_GUI_INIT_MSG"), LoggingLevel::INFO, guilogging::STATUS);
    bool show_error = true;
    // Stored before the done signal is emitted, so a receiver finds the answer already settled.
    succeeded_ = init->initialise(show_error);
    if (!succeeded_) {
        // A failure during a requested stop is not reported as an error.
        if (show_error && !stoprequest::instance().requested())
            logger::get_instance()->log(text_of("TV_GUI_INIT_ERROR"), LoggingLevel::ERROR, guilogging::ERROR);
        return;
    }
    logger::get_instance()->log(text_of("TV_GUI_START_MSG"), LoggingLevel::INFO, guilogging::STATUS);
    emit sendInitialisationDone();
    // Read after the initialisation, and announced only after the done signal.
    const std::string deleted = init->getDeletedFilePath();
    if (!deleted.empty())
        emit deletedFileAfterInit(deleted);
    // With a stop already requested the event loop is not entered and the thread ends here.
    if (!stoprequest::instance().requested())
        exec();
}
