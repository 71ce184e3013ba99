/*
 * Forwards each notice to Notification::add, unless presentationprobe answers for the shown route;
 * then nothing is queued.
 */
#include "gui/shell/hubnotifier.h"

#include "MiscClasses/presentationprobe.h"
#include "gui/notification.h"

void hub_notifier::add(const QString& title, const QString& message, const QString& icon)
{
    // The hub's popup shows it.
    if (presentationprobe::answered(presentationprobe::route::shown))
        return;
    Notification::add(title, message, icon);
}
