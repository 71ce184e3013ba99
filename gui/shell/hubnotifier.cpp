#include "gui/shell/hubnotifier.h"

#include "gui/notification.h"

void hub_notifier::add(const QString& title, const QString& message, const QString& icon)
{
    Notification::add(title, message, icon);
}
