#include "gui/macnotification.h"

#include "gui/desktopnotifier.h"

void MacNotification::showNotification(const QString& title, const QString& text)
{
    current_desktop_notifier()->notify(title, text);
}
