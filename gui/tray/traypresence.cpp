/*
 * Creates the tray icon and links the GUI updater to it: six signals each set one status and a
 * seventh passes on the status text. Nothing happens when no windows are shown and no session bus
 * address is set.
 */
#include "gui/tray/traypresence.h"

#include "gui/legacysettings/trayplacement.h"
#include "gui/shell/displaymode.h"
#include "gui/shell/guiupdater.h"
#include "gui/shell/tolvanemainwindow.h"
#include "gui/tray/trayicon.h"

#include <QtGlobal>

void traypresence::attach(TolvaneMainWindow& controller)
{
    // The panel is reached over the session bus (or the X display).
    if (!displaymode::windows_shown() && qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    TrayIcon::display();
    TrayIcon* tray = TrayIcon::getInstance();
    // The settings window's arrow points at the icon.
    trayanchor::set_icon_geometry_source([tray] { return tray->geometry(); });
    GuiUpdater* updater = controller.updater();
    // Without an updater the icon is still displayed, but nothing here changes its status.
    if (updater == nullptr)
        return;
    // The tray is each connection's context object, so Qt drops the link when either the icon or
    // the updater is destroyed.
    const auto follow = [tray, updater](void (GuiUpdater::*signal)(), TrayIcon::Status status) {
        QObject::connect(updater, signal, tray, [tray, status] { tray->setStatus(status); });
    };
    follow(&GuiUpdater::sendConnectedTray, TrayIcon::Status::Connected);
    follow(&GuiUpdater::sendSynchronisingTray, TrayIcon::Status::Synchronising);
    follow(&GuiUpdater::sendDisconnectedTray, TrayIcon::Status::Disconnected);
    follow(&GuiUpdater::sendPausedTray, TrayIcon::Status::Paused);
    follow(&GuiUpdater::sendNoTray, TrayIcon::Status::NoTask);
    follow(&GuiUpdater::sendErrorTray, TrayIcon::Status::Error);
    QObject::connect(updater, &GuiUpdater::notifyTrayIconPopupText, tray,
                     [tray](const std::string& text) { tray->setStatusText(QString::fromStdString(text)); });
}
