/*
 * Forwards notices and the on/off switch to the popup window, wrapping each notice in a card
 * widget. Each method looks the window up afresh through dialog(), because the window deletes
 * itself when closed; after that a call just logs an error, and a notice is dropped.
 */
#include "gui/notificationcontroller.h"

#include "MiscClasses/logger.h"
#include "gui/notificationdialog.h"
#include "gui/simplenotificationwidget.h"

#include <memory>

// The window lives as long as the program unless it is closed; it is not
// owned by the controller, which only watches it.
NotificationController::NotificationController() : WidgetController(new NotificationDialog(nullptr), nullptr)
{
}

NotificationDialog* NotificationController::dialog() const
{
    return qobject_cast<NotificationDialog*>(widget());
}

void NotificationController::addNotification(const QString& title, const QString& msg, const QString& icon,
                                             Notification::Priority priority)
{
    NotificationDialog* window = dialog();
    if (window == nullptr) {
        logger::error_log("[NTF] impossible d'ajouter des notifications : widget manquant");
        return;
    }
    // The card is built once the window is known to exist, and its ownership passes to the window
    // with the unique_ptr.
    window->addNotification(priority, std::make_unique<SimpleNotificationWidget>(title, msg, icon));
}

void NotificationController::enableDisplay()
{
    if (NotificationDialog* window = dialog())
        window->enableDisplay();
    else
        logger::error_log("[NTF] impossible d'afficher les notifications : widget manquant");
}

void NotificationController::disableDisplay()
{
    if (NotificationDialog* window = dialog())
        window->disableDisplay();
    else
        logger::error_log("[NTF] impossible de cacher les notifications : widget manquant");
}
