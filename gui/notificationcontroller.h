#pragma once

#include "gui/notification.h"
#include "gui/widgetcontroller.h"

class NotificationDialog;

// Hands the hub's notices to its popup window as cards.
class NotificationController : public WidgetController
{
    Q_OBJECT
public:
    NotificationController();

    void addNotification(const QString& title, const QString& msg, const QString& icon,
                         Notification::Priority priority);
    void enableDisplay();
    void disableDisplay();
    // Null once the window was closed.
    NotificationDialog* dialog() const;
};
