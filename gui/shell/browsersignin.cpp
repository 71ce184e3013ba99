/*
 * Runs one OAuth sign-in inside a nested event loop, so the caller waits while the GUI thread
 * keeps serving events. A timeout leaves the result at Undefined, which counts as a failure.
 */
#include "gui/shell/browsersignin.h"

#include "MiscClasses/logger.h"
#include "api/oauth.h"
#include "storage/configurationmanager.h"

#include <QEventLoop>
#include <QTimer>

bool browsersignin::run(int limit_ms)
{
    userconfig config = configurationmanager::get_instance()->get_config();
    OAuth oauth(config);
    // The dialog that asked is the explanation: no second one.
    oauth.disabledUI();
    QEventLoop loop;
    OAuth::Result result = OAuth::Undefined;
    QObject::connect(&oauth, &OAuth::finished, &loop, [&](OAuth::Result ended) {
        result = ended;
        loop.quit();
    });
    QTimer::singleShot(limit_ms, &loop, &QEventLoop::quit);
    oauth.authenticate();
    // A sign-in that ended inside authenticate() has already called quit(), which a loop started
    // afterwards would not remember.
    if (result == OAuth::Undefined)
        loop.exec();
    logger::log(std::string("[GUI] Connexion par le navigateur : ") +
                OAuth::result_line(result).toStdString());
    return result == OAuth::Connected;
}

sign_in_runner browsersignin::program()
{
    return [] { return run(); };
}
