#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace platform {

// One notification as it travels between processes of the user.
struct notification
{
    std::string name;
    // JSON text; empty when the notification carries nothing.
    std::string payload;
};

// Notifications that any of the user's processes may observe (the extension
// listens for "BCFinderStatusChanged").
class notification_service
{
public:
    virtual ~notification_service() = default;
    // Sends to every listener; true when the notification could be built and
    // the folder of listeners read (no listener is not a failure).
    virtual bool post(const notification& note) = 0;
};

// The folder of listener sockets: "notify" in the app-group container.
std::string notification_folder();

// The wire form of a notification: its name, a line feed, then its payload.
std::string encode_notification(const notification& note);
bool decode_notification(const std::string& datagram, notification& note);

// Unix datagram sockets in notification_folder(); each listener binds one
// socket there. Posting sends without blocking and removes the sockets of
// listeners that are gone.
class socket_notifications : public notification_service
{
public:
    bool post(const notification& note) override;
};

// A listener socket named after its process, removed when the listener goes.
class notification_listener
{
public:
    // `name` defaults to the process id; false from is_open() when the socket
    // could not be bound.
    explicit notification_listener(std::string name = std::string());
    ~notification_listener();
    notification_listener(const notification_listener&) = delete;
    notification_listener& operator=(const notification_listener&) = delete;

    bool is_open() const { return fd_ >= 0; }
    const std::string& socket_path() const { return path_; }
    // Waits up to `timeout` for the next notification.
    bool receive(notification& note, std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace platform
