/*
 * Checks how notifications travel between processes through datagram sockets kept in one private
 * folder. A listener binds a socket there, and a post delivers a copy to each listener and removes
 * sockets nobody reads any more. The tests also fix which names are refused and the text form sent
 * over the socket. Each test that touches the folder creates a FakeHome first, since the folder's
 * path follows from it.
 */
#include "platform/notifications.h"

#include "platform/paths.h"
#include "tests/support/file_mode.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using ruvedtest::FakeHome;
using std::chrono::milliseconds;

TEST(Notifications, PostedNotificationReachesEveryListener)
{
    FakeHome home;
    platform::notification_listener first("extension");
    // Without a given name the listener still gets a socket of its own, so both can be open side
    // by side.
    platform::notification_listener second;
    ASSERT_TRUE(first.is_open());
    ASSERT_TRUE(second.is_open());
    EXPECT_EQ(home.data() + "/group-containers/Q7K2M4T8V1.com.Brindlecove.sharedGroup/notify/extension",
              first.socket_path());
    EXPECT_EQ(0700u, ruvedtest::mode_of(platform::notification_folder()));

    platform::socket_notifications center;
    ASSERT_TRUE(center.post({"BCFinderStatusChanged", "{\"paths\":[\"/s/a\"]}"}));
    for (auto* listener : {&first, &second}) {
        platform::notification note;
        ASSERT_TRUE(listener->receive(note, milliseconds(2000)));
        EXPECT_EQ("BCFinderStatusChanged", note.name);
        EXPECT_EQ("{\"paths\":[\"/s/a\"]}", note.payload);
    }
    platform::notification none;
    // One post leaves one copy per listener, so the queue is empty now and the call returns false
    // once its 50 ms are over.
    EXPECT_FALSE(first.receive(none, milliseconds(50)));
}

TEST(Notifications, ListenerLeavesNoSocketAndStaleSocketsArePruned)
{
    FakeHome home;
    std::string path;
    {
        platform::notification_listener gone("gone");
        ASSERT_TRUE(gone.is_open());
        path = gone.socket_path();
    }
    // The destructor at the end of the block has removed the socket file.
    EXPECT_NE(0, ::access(path.c_str(), F_OK));

    // A process that ended without removing its socket (bound through the
    // folder's handle: the full path is too long for a socket address).
    const std::string stale = platform::notification_folder() + "/stale";
    {
        const int folder = ::open(platform::notification_folder().c_str(), O_PATH | O_DIRECTORY);
        ASSERT_GE(folder, 0);
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        // On Linux sun_path holds 108 bytes, so the short /proc/self/fd path stands in for the
        // folder's full one.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "/proc/self/fd/%d/stale", folder);
        ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
        ::close(fd);
        ::close(folder);
    }
    // Closing a bound socket does not delete its file, which is what makes it stale.
    ASSERT_EQ(0, ::access(stale.c_str(), F_OK));
    platform::socket_notifications center;
    // A socket with no reader does not make the post fail; it is pruned on the way.
    EXPECT_TRUE(center.post({"BCFinderStatusChanged", ""}));
    EXPECT_NE(0, ::access(stale.c_str(), F_OK));
}

TEST(Notifications, NoListenerIsNotAFailureAndBadNamesAreRefused)
{
    FakeHome home;
    platform::socket_notifications center;
    EXPECT_TRUE(center.post({"BCFinderStatusChanged", ""}));
    EXPECT_FALSE(center.post({"", "{}"}));
    // The first line feed ends the name on the wire, so this one would arrive as name "two" with a
    // payload starting at "lines".
    EXPECT_FALSE(center.post({"two\nlines", ""}));
    platform::notification_listener escaping("../outside");
    EXPECT_FALSE(escaping.is_open());
}

TEST(Notifications, WireFormIsNameLineFeedPayload)
{
    // The payload holds a backslash and the letter n, not a line feed, and both characters must
    // come through unchanged.
    const platform::notification note{"BCFinderStatusChanged", "{\"paths\":[\"/a\\nb\"]}"};
    const std::string wire = platform::encode_notification(note);
    EXPECT_EQ("BCFinderStatusChanged\n{\"paths\":[\"/a\\nb\"]}", wire);
    platform::notification back;
    ASSERT_TRUE(platform::decode_notification(wire, back));
    EXPECT_EQ(note.name, back.name);
    EXPECT_EQ(note.payload, back.payload);
    EXPECT_FALSE(platform::decode_notification("no line end", back));
    // A line feed in first place means an empty name, which decoding refuses just as posting does.
    EXPECT_FALSE(platform::decode_notification("\npayload", back));
}

} // namespace RUVED_UNITY_ID
