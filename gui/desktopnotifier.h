#pragma once

#include "MiscClasses/serviceslot.h"

#include <QString>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class QSystemTrayIcon;

// One way of showing a user notification. show() is false when this way is
// not available, so that the next one can be tried.
class notification_channel
{
public:
    virtual ~notification_channel() = default;
    virtual bool show(const QString& title, const QString& text) = 0;
};

// The desktop's notification service (org.freedesktop.Notifications on the
// session bus).
class freedesktop_notification_channel : public notification_channel
{
public:
    bool show(const QString& title, const QString& text) override;
};

// A balloon of the tray icon registered with set_tray_icon, while it is
// visible and the system tray can show messages.
class tray_notification_channel : public notification_channel
{
public:
    bool show(const QString& title, const QString& text) override;
    static void set_tray_icon(QSystemTrayIcon* icon);
};

// The program log; always available.
class log_notification_channel : public notification_channel
{
public:
    bool show(const QString& title, const QString& text) override;
};

// Tries its channels in order until one shows the notification.
class desktop_notifier
{
public:
    explicit desktop_notifier(std::vector<std::shared_ptr<notification_channel>> channels);
    // Desktop service, then tray icon, then log.
    static std::shared_ptr<desktop_notifier> standard();
    // The installed notifier, else the standard one.
    static std::shared_ptr<desktop_notifier> in_use();

    void notify(const QString& title, const QString& text) const;

private:
    std::vector<std::shared_ptr<notification_channel>> channels_;
};

// The start-up installs the standard one; tests install their own.
serviceslot<desktop_notifier>& desktop_notifier_slot();

// Test double: keeps every notification and answers as told.
class recording_notification_channel : public notification_channel
{
public:
    explicit recording_notification_channel(bool available = true) : available_(available) {}
    bool show(const QString& title, const QString& text) override;
    std::vector<std::pair<QString, QString>> shown() const;

private:
    const bool available_;
    mutable std::mutex mutex_;
    std::vector<std::pair<QString, QString>> shown_;
};
