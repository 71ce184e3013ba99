/*
 * Passes a notice's title and text to the notifier in use.
 */
#include "gui/macnotification.h"

#include "gui/desktopnotifier.h"

void MacNotification::showNotification(const QString& title, const QString& text)
{
    desktop_notifier::in_use()->notify(title, text);
}
