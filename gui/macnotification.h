#pragma once

#include <QString>

// A user notification through the desktop notifier (desktopnotifier.h).
// Returns at once; nothing reports whether it was shown.
class MacNotification
{
public:
    static void showNotification(const QString& title, const QString& text);
};
