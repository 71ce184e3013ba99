/*
 * Answers whether windows can be seen, first from a flag set before the application exists, then
 * from the platform name of the running QGuiApplication.
 */
#include "gui/shell/displaymode.h"

#include "MiscClasses/logger.h"

#include <QGuiApplication>
#include <QtGlobal>
#include <atomic>

namespace {
std::atomic<bool> shown{true};
std::atomic<bool> said{false};
} // namespace

bool displaymode::choose_platform()
{
    const bool display =
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // A platform named in QT_QPA_PLATFORM is left as it is, even without a display.
    if (!display && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        shown = false;
    }
    return shown;
}

bool displaymode::windows_shown()
{
    // Offscreen, asked for or chosen: nobody sees the windows.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
        return QGuiApplication::platformName() != QLatin1String("offscreen");
    return shown;
}

void displaymode::log_choice()
{
    // exchange() returns the old value, so a second call stops here. While windows are shown it is
    // not reached, and the message stays available.
    if (windows_shown() || said.exchange(true))
        return;
    logger::log(
        "[APP] Aucun affichage (ni DISPLAY ni WAYLAND_DISPLAY) : plateforme Qt hors ecran, les fenetres "
        "ne sont pas affichees");
}
