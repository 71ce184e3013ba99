/*
 * Passes notifications between processes over Unix datagram sockets in one shared folder. A
 * notification_listener binds a socket there and waits in receive(); post() encodes the
 * notification once and sends a copy to each socket that listener_sockets() finds. Both sides
 * reach the sockets through a folder_handle, whose short /proc/self/fd path fits a socket address.
 * Delivery is best effort: one listener's failure neither stops the others nor changes the result
 * of post().
 */
#include "platform/notifications.h"

#include "platform/fd_guard.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// Largest datagram a listener takes; a notification names one path.
constexpr std::size_t max_datagram = 64 * 1024;

// Socket paths are limited to about 100 bytes and the container lies deep in
// the home folder: sockets are named through an open handle of their folder.
class folder_handle
{
public:
    // O_NOFOLLOW refuses a link in place of the folder. O_PATH is enough, as the handle only
    // serves to name entries.
    explicit folder_handle(const std::string& folder)
        : fd_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
    }
    bool is_open() const { return fd_.get() >= 0; }
    // The name works only while this handle is open, so the handle must outlive each address made
    // from it.
    std::string entry(const std::string& name) const
    {
        return "/proc/self/fd/" + std::to_string(fd_.get()) + "/" + name;
    }

private:
    fd_guard fd_;
};

bool make_address(const std::string& path, sockaddr_un& address)
{
    // A path as long as sun_path is refused too, because the copy below includes the closing null
    // byte.
    if (path.size() >= sizeof(address.sun_path))
        return false;
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Names of the listener sockets in the folder.
std::vector<std::string> listener_sockets(const std::string& folder)
{
    std::vector<std::string> sockets;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return sockets;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string path = folder + "/" + entry->d_name;
        struct stat st = {};
        // lstat() keeps links out, and the owner check keeps out sockets of other users.
        if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid())
            sockets.push_back(entry->d_name);
    }
    ::closedir(dir);
    return sockets;
}

} // namespace

std::string notification_folder()
{
    return app_group_container() + "/notify";
}

std::string encode_notification(const notification& note)
{
    return note.name + "\n" + note.payload;
}

bool decode_notification(const std::string& datagram, notification& note)
{
    // Only the first line feed separates, so a payload may hold more of them: "a\nb\nc" gives the
    // name "a" and the payload "b\nc". An empty name is refused.
    const auto end = datagram.find('\n');
    if (end == std::string::npos || end == 0)
        return false;
    note.name = datagram.substr(0, end);
    note.payload = datagram.substr(end + 1);
    return true;
}

bool socket_notifications::post(const notification& note)
{
    // A line feed in the name would make decode_notification() cut it short and move the rest into
    // the payload.
    if (note.name.empty() || note.name.find('\n') != std::string::npos)
        return false;
    const std::string datagram = encode_notification(note);
    // receive() reads into a buffer of this size, so a larger datagram would arrive cut off.
    if (datagram.size() > max_datagram)
        return false;
    const std::string folder = notification_folder();
    if (!ensure_private_directory(folder))
        return false;
    const folder_handle handle(folder);
    fd_guard fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!handle.is_open() || fd.get() < 0)
        return false;
    for (const auto& name : listener_sockets(folder)) {
        sockaddr_un address;
        if (!make_address(handle.entry(name), address))
            continue;
        // MSG_DONTWAIT keeps a listener with a full queue from blocking the sender; that listener
        // misses this notification.
        const ssize_t sent = ::sendto(fd.get(), datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        // Nobody bound to it any more: the listener ended without cleaning up.
        if (sent < 0 && errno == ECONNREFUSED)
            ::unlink(address.sun_path);
    }
    return true;
}

notification_listener::notification_listener(std::string name)
{
    if (name.empty())
        name = std::to_string(::getpid());
    const std::string folder = notification_folder();
    // A slash would place the socket outside the folder, or in a subfolder listener_sockets() does
    // not search.
    if (name.find('/') != std::string::npos || !ensure_private_directory(folder))
        return;
    const folder_handle handle(folder);
    sockaddr_un address;
    if (!handle.is_open() || !make_address(handle.entry(name), address))
        return;
    fd_guard fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return;
    // A socket left by an earlier process of the same name is stale.
    ::unlink(address.sun_path);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return;
    ::chmod(address.sun_path, 0600);
    // The real path is kept for the destructor, since the one through the handle stops working
    // when the constructor ends.
    path_ = folder + "/" + name;
    // Set last, so an early return above leaves fd_ at -1: is_open() is then false and the
    // destructor removes nothing.
    fd_ = fd.release();
}

notification_listener::~notification_listener()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    ::unlink(path_.c_str());
}

bool notification_listener::receive(notification& note, std::chrono::milliseconds timeout)
{
    if (fd_ < 0)
        return false;
    // A timeout of 0 only checks for a waiting datagram; a negative one waits without limit.
    pollfd p{fd_, POLLIN, 0};
    int ready = 0;
    do
        ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    std::string buffer(max_datagram, '\0');
    // Does not block even if the datagram poll() announced is no longer there; that ends in false.
    const ssize_t size = ::recv(fd_, &buffer[0], buffer.size(), MSG_DONTWAIT);
    if (size <= 0)
        return false;
    // Cut to the bytes received, or the payload would end in null bytes.
    buffer.resize(static_cast<std::size_t>(size));
    return decode_notification(buffer, note);
}

} // namespace platform
