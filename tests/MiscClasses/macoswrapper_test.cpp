/*
 * Runs macoswrapper calls against temporary folders, a fake home and substitute services plugged
 * into platform::services(). The substitutes are held by shared pointer, so a test can still
 * change an answer or read the recorded calls after handing one over. The sidebar and home tests
 * need no substitute, because they compare files and paths under the fake home. The reopen test
 * also goes through the shared msgdispatch bus, where the notification ends up as a message.
 */
#include "MiscClasses/containerkeys.h"
#include "MiscClasses/macoswrapper.h"
#include "MiscClasses/msgdispatch.h"
#include "platform/recording_services.h"

#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <memory>

namespace RUVED_UNITY_ID {

using ruvedtest::FakeHome;
using ruvedtest::TempDir;
using ruvedtest::write_file;
namespace fs = boost::filesystem;

namespace {

// The reset sits in a destructor so that it also runs when an ASSERT_ macro returns early from the
// test body. Without it a substitute would stay in the shared services and answer calls made by
// later tests.
struct ServicesReset
{
    ~ServicesReset() { platform::services().reset(); }
};

} // namespace

TEST(MacosWrapper, SidebarThroughGtkBookmarks)
{
    FakeHome home;
    EXPECT_TRUE(macoswrapper::add_shortcut_to_sidebar("/data/Brindlecove Ruved"));
    macoswrapper::addFolderToFavorites("/data/other");
    // The bookmark list holds one file URI per line in the order of addition, with the space in
    // the folder name written as %20.
    const std::string file = home.config() + "/gtk-3.0/bookmarks";
    EXPECT_EQ("file:///data/Brindlecove%20Ruved\nfile:///data/other\n", ruvedtest::read_file(file));
    // The path is given with a doubled slash, yet it must match the entry stored with a single
    // one. Only that entry goes and the other line stays.
    EXPECT_TRUE(macoswrapper::remove_shortcut_from_sidebar("/data//Brindlecove Ruved"));
    EXPECT_EQ("file:///data/other\n", ruvedtest::read_file(file));
}

TEST(MacosWrapper, FolderIconNeedsReadableIconAndFolder)
{
    ServicesReset reset;
    TempDir dir;
    auto icons = std::make_shared<platform::recording_folder_icon>();
    platform::services().set_folder_icon(icons);
    write_file(dir.child("logo.png"), "png");
    EXPECT_TRUE(macoswrapper::customize_folder_icon(dir.path(), dir.child("logo.png")));
    EXPECT_FALSE(macoswrapper::customize_folder_icon(dir.path(), dir.child("missing.png")));
    EXPECT_TRUE(macoswrapper::customize_folder_icon(dir.path(), ""));
    // Three calls leave two records: the missing icon is refused before the service is reached,
    // while an empty icon path is passed on as it is.
    const auto calls = icons->calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(dir.child("logo.png"), calls[0].icon);
    EXPECT_EQ("", calls[1].icon);
}

TEST(MacosWrapper, MoveSymlinkHiddenAndFreeSpace)
{
    ServicesReset reset;
    TempDir dir;
    write_file(dir.child("a"), "a");
    write_file(dir.child("b"), "b");
    // Moving onto an existing file replaces it, so b now holds "a". The source is gone afterwards,
    // which is why the second move fails.
    EXPECT_TRUE(macoswrapper::move(dir.child("a"), dir.child("b")));
    EXPECT_EQ("a", ruvedtest::read_file(dir.child("b")));
    EXPECT_FALSE(macoswrapper::move(dir.child("a"), dir.child("c")));
    EXPECT_TRUE(macoswrapper::create_symlink(dir.child("b"), dir.child("link")));
    EXPECT_TRUE(fs::is_symlink(dir.child("link")));
    EXPECT_FALSE(macoswrapper::create_symlink(dir.child("b"), dir.child("link")));
    // Starts as true so that the later check proves the call wrote false into it.
    bool hidden = true;
    EXPECT_TRUE(macoswrapper::has_hidden_attribute(dir.child("b"), hidden));
    EXPECT_FALSE(hidden);
    EXPECT_FALSE(macoswrapper::has_hidden_attribute(dir.child("missing"), hidden));

    auto space = std::make_shared<platform::fixed_free_space>();
    space->bytes = 123456789ULL;
    platform::services().set_free_space(space);
    unsigned long long bytes = 0;
    EXPECT_TRUE(macoswrapper::get_free_space_for_path("/any", bytes));
    EXPECT_EQ(123456789ULL, bytes);
    space->answer = false;
    EXPECT_FALSE(macoswrapper::get_free_space_for_path("/any", bytes));
}

TEST(MacosWrapper, VersionAndHostNameFromSystemInfo)
{
    ServicesReset reset;
    auto info = std::make_shared<platform::fixed_system_info>();
    // The name ends in a plain e followed by the two UTF-8 bytes of a combining acute accent. It
    // must come back byte for byte, not merged into a single accented letter.
    info->name = "Poste-Rene\xCC\x81";
    info->os = platform::os_version{10, 9, 5};
    platform::services().set_system_info(info);
    int major = 0, minor = 0, patch = 0;
    macoswrapper::get_mac_os_x_version(major, minor, patch);
    EXPECT_EQ(10, major);
    EXPECT_EQ(9, minor);
    EXPECT_EQ(5, patch);
    EXPECT_EQ("Poste-Rene\xCC\x81", macoswrapper::get_computer_name());
}

TEST(MacosWrapper, ReopenPostsBringFront)
{
    ServicesReset reset;
    auto instance = std::make_shared<platform::memory_instance>();
    platform::services().set_instance(instance);
    EXPECT_FALSE(macoswrapper::application_already_launched());
    instance->other_running = true;
    EXPECT_TRUE(macoswrapper::application_already_launched());

    platform::services().notify_reopen();
    // Until the callback is installed, a reopen notification posts nothing on the bus.
    EXPECT_TRUE(msgdispatch::get_instance()->get(containerkeys::MSG_BRING_FRONT, false).empty());
    macoswrapper::install_application_already_launched_callback();
    platform::services().notify_reopen();
    // Passing true takes the message off the bus, so the test now owns the pointer and has to
    // delete it.
    auto messages = msgdispatch::get_instance()->get(containerkeys::MSG_BRING_FRONT, true);
    ASSERT_EQ(1u, messages.size());
    std::unique_ptr<genericcontainer<std::string>> message(messages.front());
    EXPECT_EQ(1, message->get<int>(containerkeys::MSG_BRING_FRONT));
}

TEST(MacosWrapper, HomeAndResources)
{
    FakeHome home;
    EXPECT_EQ(home.home(), macoswrapper::get_user_directory());
    // The test program has no Resources folder beside it.
    EXPECT_EQ("", macoswrapper::get_resources_folder());
}

} // namespace RUVED_UNITY_ID
