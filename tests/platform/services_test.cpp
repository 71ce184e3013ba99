/*
 * Checks the Linux desktop services against real files, locks and child processes, and the
 * recording doubles that stand in for them. Tests with a FakeHome compare the exact text and place
 * of what a service writes below it. Services that run other programs fetch the launcher from the
 * shared registry, so their tests install a recording launcher, read its calls and reset the
 * registry at the end. The lock tests fork, because a holder that is alive or dead has to be a
 * process of its own.
 */
#include "platform/desktop.h"
#include "platform/paths.h"
#include "platform/recording_services.h"
#include "platform/services.h"

#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using ruvedtest::FakeHome;
using ruvedtest::read_file;
using ruvedtest::TempDir;
using ruvedtest::write_file;

namespace fs = boost::filesystem;

TEST(GtkBookmarks, AddsFileUrlLinesAndRemovesFirstMatch)
{
    FakeHome home;
    platform::gtk_bookmarks sidebar;
    const std::string file = home.config() + "/gtk-3.0/bookmarks";
    fs::create_directories(home.config() + "/gtk-3.0");
    // One line carries a label and one is not a file address; both must survive the later edits
    // byte for byte.
    write_file(file, "file:///existing Label\nsftp://host/x\n");
    // The final slash is dropped and the space is written as %20.
    ASSERT_TRUE(sidebar.add("/home/me/Brindlecove Ruved/"));
    EXPECT_EQ("file:///existing Label\nsftp://host/x\nfile:///home/me/Brindlecove%20Ruved\n",
              read_file(file));
    // Adding it again keeps one entry.
    ASSERT_TRUE(sidebar.add("/home/me//Brindlecove Ruved"));
    // Paths are compared in a normal form, so the doubled slash still matches the stored entry.
    // The list leaves out labels and the sftp line.
    EXPECT_EQ((std::vector<std::string>{"/existing", "/home/me/Brindlecove Ruved"}), sidebar.entries());
    ASSERT_TRUE(sidebar.remove("/home/me//Brindlecove Ruved/"));
    EXPECT_EQ("file:///existing Label\nsftp://host/x\n", read_file(file));
    // No match: still true, nothing changed.
    EXPECT_TRUE(sidebar.remove("/nowhere"));
    EXPECT_EQ("file:///existing Label\nsftp://host/x\n", read_file(file));
}

TEST(GtkBookmarks, CreatesTheFileAndAcceptsMissingOne)
{
    FakeHome home;
    platform::gtk_bookmarks sidebar;
    // With no bookmarks file there is nothing to remove, which counts as success.
    EXPECT_TRUE(sidebar.remove("/a"));
    ASSERT_TRUE(sidebar.add("/a/\xC3\xA9t\xC3\xA9"));
    // Each byte outside ASCII is escaped by itself, so the two bytes of one accented letter become
    // %C3%A9.
    EXPECT_EQ("file:///a/%C3%A9t%C3%A9\n", read_file(home.config() + "/gtk-3.0/bookmarks"));
    EXPECT_EQ(std::vector<std::string>{"/a/\xC3\xA9t\xC3\xA9"}, sidebar.entries());
}

TEST(XdgAutostart, WritesAndRemovesDesktopEntry)
{
    FakeHome home;
    platform::xdg_autostart autostart;
    const std::string file = home.config() + "/autostart/brindlecove-ruved.desktop";
    EXPECT_FALSE(autostart.is_enabled());
    ASSERT_TRUE(autostart.enable("/opt/Brindle cove/ruved"));
    EXPECT_TRUE(autostart.is_enabled());
    const std::string content = read_file(file);
    EXPECT_NE(std::string::npos, content.find("[Desktop Entry]\n"));
    // The path contains a space, so it must be quoted to stay one argument.
    EXPECT_NE(std::string::npos, content.find("Exec=\"/opt/Brindle cove/ruved\"\n"));
    struct stat st = {};
    ASSERT_EQ(0, stat(file.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(fs::exists(file));
    // Disabling a second time, with the entry already gone, succeeds too.
    EXPECT_TRUE(autostart.disable());
}

TEST(XdgAutostart, ExecQuotesSpecialCharacters)
{
    // Two layers of escaping add up. Quoting puts one backslash before the quote, the dollar sign
    // and the backslash; the desktop file's own string rule then doubles every backslash. The
    // quote and the dollar sign so end up behind two backslashes, and the single backslash becomes
    // four.
    EXPECT_NE(
        std::string::npos,
        platform::xdg_autostart::desktop_entry("/a\"b$c\\d").find("Exec=\"/a\\\\\"b\\\\$c\\\\\\\\d\"\n"));
}

TEST(LinuxTrash, MovesIntoDataHomeTrashWithInfo)
{
    FakeHome home;
    // Keep the item on the home's file system so the home Trash is used.
    const std::string item = home.home() + "/report.txt";
    write_file(item, "bye");
    platform::linux_trash trash;
    ASSERT_TRUE(trash.move_to_trash(item));
    EXPECT_FALSE(fs::exists(item));
    EXPECT_EQ("bye", read_file(home.data() + "/Trash/files/report.txt"));
    const std::string info = read_file(home.data() + "/Trash/info/report.txt.trashinfo");
    EXPECT_NE(std::string::npos, info.find("[Trash Info]"));
    EXPECT_NE(std::string::npos, info.find("Path="));
    // An item that does not exist is a failure, not something already done.
    EXPECT_FALSE(trash.move_to_trash(home.home() + "/missing"));
}

TEST(LinuxTrash, ASecondItemOfTheSameNameKeepsTheFirstAndRelativePathsAreRefused)
{
    FakeHome home;
    platform::linux_trash trash;
    for (const char* content : {"first", "second"}) {
        write_file(home.home() + "/notes.txt", content);
        ASSERT_TRUE(trash.move_to_trash(home.home() + "/notes.txt"));
    }
    EXPECT_EQ("first", read_file(home.data() + "/Trash/files/notes.txt"));
    // The second item gets its number before the extension, and its info file below carries the
    // same new name.
    EXPECT_EQ("second", read_file(home.data() + "/Trash/files/notes.2.txt"));
    EXPECT_TRUE(fs::exists(home.data() + "/Trash/info/notes.2.txt.trashinfo"));
    // A relative path would depend on the working directory.
    write_file(home.home() + "/left.txt", "stays");
    EXPECT_FALSE(trash.move_to_trash("left.txt"));
    EXPECT_EQ("stays", read_file(home.home() + "/left.txt"));
}

TEST(LinuxTrash, InfoTextEncodesThePath)
{
    // The space, the percent sign and the bytes of the accented letter are escaped, while the
    // slashes stay as separators.
    EXPECT_EQ(platform::trash_info_text("/home/é t/a%b.txt", "2026-03-02T09:05:07"),
              "[Trash Info]\nPath=/home/%C3%A9%20t/a%25b.txt\nDeletionDate=2026-03-02T09:05:07\n");
}

TEST(LinuxFreeSpace, ReadsVolumeAndFailsOnMissingPath)
{
    TempDir dir;
    platform::linux_free_space provider;
    std::uint64_t bytes = 0;
    ASSERT_TRUE(provider.free_space(dir.path(), bytes));
    EXPECT_GT(bytes, 0u);
    EXPECT_FALSE(provider.free_space(dir.child("missing"), bytes));
}

TEST(LinuxSystemInfo, HostNameIsTheKernelsAndVersionIsCurrent)
{
    platform::linux_system_info info;
    // gethostname need not end a name it cuts short; the zeroed array and the size less one keep a
    // terminator in place.
    char name[256] = {};
    ASSERT_EQ(0, gethostname(name, sizeof(name) - 1));
    // The service gives the name in composed form, so the kernel's name is converted before the
    // two are compared.
    EXPECT_EQ(platform::to_nfc(name), info.host_name());
    const platform::os_version version = info.version();
    EXPECT_TRUE(version.major > 10 || (version.major == 10 && version.minor >= 10));
}

TEST(LinuxSystemInfo, TheHostNameIsReadAgainOnlyOnceItsLifetimeHasPassed)
{
    // The reader and the clock are passed in, with a lifetime of 1000, so the test can count reads
    // and move time without waiting.
    int reads = 0;
    std::string kernel = "desk";
    std::int64_t now = 5000;
    platform::linux_system_info info(
        [&] {
            ++reads;
            return kernel;
        },
        [&] { return now; }, 1000);
    EXPECT_EQ("desk", info.host_name());
    kernel = "renamed";
    // The name was read at 5000 and is now 999 old, one short of its lifetime, so the old one is
    // still given.
    now += 999;
    EXPECT_EQ("desk", info.host_name());
    EXPECT_EQ(1, reads);
    // At 6000 the age reaches 1000 exactly, and that already counts as passed.
    now += 1;
    EXPECT_EQ("renamed", info.host_name());
    kernel = "again";
    // The time is now 5990, before the last read at 6000. The age is negative, and the name is
    // read again.
    now -= 10; // a clock set back does not keep an old name
    EXPECT_EQ("again", info.host_name());
    EXPECT_EQ(3, reads);
}

TEST(Registry, DoublesAreInstalledAndResetRestoresLinuxServices)
{
    auto& services = platform::services();
    // The test keeps its own pointer to the double, to read the calls after the registry has used
    // it.
    auto trash = std::make_shared<platform::recording_trash>();
    services.set_trash(trash);
    EXPECT_TRUE(services.trash()->move_to_trash("/x"));
    EXPECT_EQ(std::vector<std::string>{"/x"}, trash->calls());
    int reopened = 0;
    // The handler refers to a local variable, so it must be gone from the registry before the test
    // ends; the reset below sees to that.
    services.set_reopen_handler([&reopened] { ++reopened; });
    services.notify_reopen();
    EXPECT_EQ(1, reopened);
    services.reset();
    EXPECT_NE(nullptr, dynamic_cast<platform::linux_trash*>(services.trash().get()));
    services.notify_reopen();
    // The reset dropped the handler as well, so the second notice reaches nobody and the count
    // stays at 1.
    EXPECT_EQ(1, reopened);
}

TEST(FinderExtension, TheRequestIsRecordedAndNothingIsEnabled)
{
    platform::recorded_finder_extension extension;
    // The answer is false although the request is kept: recording it does not enable anything.
    EXPECT_FALSE(extension.enable("com.example.Extension"));
    EXPECT_FALSE(extension.enable("com.example.Other"));
    EXPECT_EQ(extension.asked(), (std::vector<std::string>{"com.example.Extension", "com.example.Other"}));
    platform::services().reset();
    EXPECT_NE(nullptr, dynamic_cast<platform::recorded_finder_extension*>(
                           platform::services().finder_extension().get()));
}

TEST(GioFolderIcon, RunsGioWithArgumentList)
{
    auto launcher = std::make_shared<platform::recording_launcher>();
    platform::services().set_launcher(launcher);
    platform::gio_folder_icon icons;
    EXPECT_TRUE(icons.set_icon("/s/My Folder", "/r/logo file.png"));
    EXPECT_TRUE(icons.clear_icon("/s/My Folder"));
    // From here on the double reports a failing program, and the icon service must pass that on as
    // false.
    launcher->exit_code = 1;
    EXPECT_FALSE(icons.clear_icon("/s/My Folder"));
    const auto calls = launcher->calls();
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ("gio", calls[0].program);
    // The folder is given as a plain path and the icon as an escaped file address. Each argument
    // is its own list element, so the space in the folder name needs no quoting.
    EXPECT_EQ((std::vector<std::string>{"set", "/s/My Folder", "metadata::custom-icon",
                                        "file:///r/logo%20file.png"}),
              calls[0].arguments);
    EXPECT_EQ((std::vector<std::string>{"set", "-t", "unset", "/s/My Folder", "metadata::custom-icon"}),
              calls[1].arguments);
    platform::services().reset();
}

TEST(QProcessLauncher, RunsTrustedProgramsAndRefusesWritableOnes)
{
    TempDir dir;
    platform::qprocess_launcher launcher;
    // A bare name is enough to find the program, and its exit code comes back unchanged.
    EXPECT_EQ(3, launcher.run("sh", {"-c", "exit 3"}));
    const std::string script = dir.child("tool.sh");
    write_file(script, "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(0, chmod(script.c_str(), 0777));
    EXPECT_FALSE(platform::is_trusted_program(script));
    // The script itself would end with 0, so -1 can only come from the launcher refusing a file
    // that others may write to.
    EXPECT_EQ(-1, launcher.run(script, {}));
    ASSERT_EQ(0, chmod(script.c_str(), 0755));
    EXPECT_EQ(0, launcher.run(script, {}));
    EXPECT_FALSE(platform::executable_directory().empty());
}

TEST(LockfileInstance, SecondHolderIsRefused)
{
    FakeHome home;
    platform::lockfile_instance first;
    EXPECT_EQ(home.cache() + "/Brindlecove Ruved/instance.lock", first.lock_path());
    ASSERT_TRUE(first.acquire());
    // Another process holding the lock: a child tries to take it.
    const pid_t child = fork();
    if (child == 0) {
        platform::lockfile_instance second;
        // The exit status tells the cases apart: 0 for refused and reported as held, 1 for a lock
        // wrongly taken, 2 for refused without naming a holder. _exit skips destructors, so the
        // child does not clean up the FakeHome it shares with its parent.
        _exit(second.acquire() ? 1 : (second.held_elsewhere() ? 0 : 2));
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    first.release();
    EXPECT_FALSE(first.held_elsewhere());
}

TEST(LockfileInstance, TheLockFileIsTheUsersOnly)
{
    FakeHome home;
    // A permissive umask, as a desktop session may set.
    const mode_t before = ::umask(022);
    platform::lockfile_instance held;
    // The result is kept instead of asserted here, because a failed assertion would leave the test
    // before the umask is put back.
    const bool acquired = held.acquire();
    ::umask(before);
    ASSERT_TRUE(acquired);
    struct stat info = {};
    ASSERT_EQ(0, ::stat(held.lock_path().c_str(), &info));
    // With a umask of 022 a file made with 0666 would end as 0644, so 0600 shows that the mode is
    // restricted on purpose.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    held.release();
}

// A process killed while it removed the lock of an earlier one that died
// leaves Qt's removal guard behind, empty; the next start still takes the
// lock of the dead holder instead of taking it for a running instance.
TEST(LockfileInstance, LockOfADeadHolderIsTakenDespiteAnAbandonedRemovalGuard)
{
    FakeHome home;
    const pid_t child = fork();
    if (child == 0) {
        platform::lockfile_instance dead;
        _exit(dead.acquire() ? 0 : 1); // ends holding it, as a killed process
    }
    int status = 0;
    // The child must be collected before the lock is tried: until then its process id still exists
    // and could pass for a running holder.
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(0, WEXITSTATUS(status));
    platform::lockfile_instance next;
    ruvedtest::write_file(next.lock_path() + ".rmlock", "");

    // Asked before acquire, so the answer comes from the files left behind and not from a lock
    // taken by this object.
    EXPECT_FALSE(next.held_elsewhere());
    EXPECT_TRUE(next.acquire());
    next.release();
}

// A process killed between making the lock file and writing itself there
// leaves it empty: nobody holds it, and the next start takes it.
TEST(LockfileInstance, EmptyLockLeftByAKilledStartIsTaken)
{
    FakeHome home;
    platform::lockfile_instance next;
    // create_directories returns false when the folder is already there, which is fine too, hence
    // the second condition.
    ASSERT_TRUE(
        boost::filesystem::create_directories(boost::filesystem::path(next.lock_path()).parent_path()) ||
        boost::filesystem::is_directory(boost::filesystem::path(next.lock_path()).parent_path()));
    ruvedtest::write_file(next.lock_path(), "");

    EXPECT_FALSE(next.held_elsewhere());
    EXPECT_TRUE(next.acquire());
    next.release();
}

// A running holder whose lock file cannot be read (as for the instant
// between its making and its writing) keeps it.
TEST(LockfileInstance, UnreadableLockOfARunningHolderIsKept)
{
    FakeHome home;
    // One pipe lets the child say that its lock file is emptied, the other lets the parent tell it
    // to end. Without them the parent might look too early or find the holder gone.
    int ready[2];
    int done[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(done));
    const pid_t child = fork();
    if (child == 0) {
        platform::lockfile_instance holder;
        const bool held = holder.acquire();
        // Its written holder gone, as if not written yet.
        const bool emptied = truncate(holder.lock_path().c_str(), 0) == 0;
        const char said = held && emptied ? 'y' : 'n';
        (void)!write(ready[1], &said, 1);
        // This read blocks until the parent writes, which keeps the holder alive while the second
        // instance tries the lock.
        char end = 0;
        (void)!read(done[0], &end, 1);
        _exit(0);
    }
    char said = 0;
    // Waits for the child's word; any answer but 'y' means the scene was not set up and the rest
    // would prove nothing.
    ASSERT_EQ(1, read(ready[0], &said, 1));
    ASSERT_EQ('y', said);
    platform::lockfile_instance second;
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(second.held_elsewhere());
    const char end = 1;
    // Sent only after both checks, since the child ends as soon as it arrives.
    ASSERT_EQ(1, write(done[1], &end, 1));
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        close(fd);
}

TEST(RecordingDoubles, RecordWhatTheProgramAsked)
{
    platform::recording_autostart autostart;
    EXPECT_TRUE(autostart.enable("/opt/ruved"));
    EXPECT_TRUE(autostart.is_enabled());
    EXPECT_TRUE(autostart.disable());
    EXPECT_FALSE(autostart.is_enabled());
    // Calls are kept as text in the order they were made; the questions to is_enabled leave no
    // entry.
    EXPECT_EQ((std::vector<std::string>{"enable /opt/ruved", "disable"}), autostart.calls());

    platform::recording_desktop desktop;
    EXPECT_TRUE(desktop.open_url("https://example.invalid/a b"));
    EXPECT_TRUE(desktop.reveal("/s/f.txt"));
    // The double keeps the address as given, with its space unescaped.
    EXPECT_EQ(std::vector<std::string>{"https://example.invalid/a b"}, desktop.opened());
    EXPECT_EQ(std::vector<std::string>{"/s/f.txt"}, desktop.revealed());

    platform::recording_launcher launcher;
    // The answer is chosen beforehand; the call is recorded even when it is to fail.
    launcher.detached_answer = false;
    EXPECT_FALSE(launcher.start_detached("/opt/updater", {"update", "/tmp/p kg"}));
    ASSERT_EQ(1u, launcher.calls().size());
    EXPECT_TRUE(launcher.calls()[0].detached);
    EXPECT_EQ((std::vector<std::string>{"update", "/tmp/p kg"}), launcher.calls()[0].arguments);

    platform::memory_sidebar sidebar;
    EXPECT_TRUE(sidebar.add("/s/My Sync"));
    EXPECT_TRUE(sidebar.add("/s/My Sync"));
    // Adding the same folder twice leaves one line, as with the real bookmarks, and the line is
    // already in escaped form.
    EXPECT_EQ(std::vector<std::string>{"file:///s/My%20Sync"}, sidebar.lines());
    EXPECT_TRUE(sidebar.remove("/s/My Sync"));
    EXPECT_TRUE(sidebar.lines().empty());

    platform::memory_instance instance;
    EXPECT_TRUE(instance.acquire());
    EXPECT_TRUE(instance.held());
    instance.other_running = true;
    platform::memory_instance second;
    // Set before acquire, this makes the double act as if another instance held the lock.
    second.other_running = true;
    EXPECT_FALSE(second.acquire());
}

TEST(QProcessLauncher, StartsDetachedProgram)
{
    TempDir dir;
    const std::string marker = dir.child("started");
    platform::qprocess_launcher launcher;
    ASSERT_TRUE(launcher.start_detached("touch", {marker}));
    // The detached child finishes on its own; wait for its file (bounded).
    for (int i = 0; i < 1000 && !fs::exists(marker); ++i)
        usleep(10000);
    // The loop above tries up to 1000 times with 10 ms between, about ten seconds, before this
    // check decides.
    EXPECT_TRUE(fs::exists(marker));
    // A program that cannot be started at all is reported at once, even for a detached start.
    EXPECT_FALSE(launcher.start_detached("/nonexistent/program", {}));
}

TEST(LinuxDesktop, OnTheOffscreenPlatformLinksGoToXdgOpen)
{
    // Tests run on Qt's offscreen platform, whose own services open nothing.
    auto launcher = std::make_shared<platform::recording_launcher>();
    // The desktop service takes its launcher from the registry, so the double catches the call and
    // no browser is opened.
    platform::services().set_launcher(launcher);
    platform::linux_desktop desktop;
    EXPECT_TRUE(desktop.open_url("https://example.invalid/page"));
    const auto calls = launcher->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, "xdg-open");
    // The address is passed on whole, as the only argument.
    EXPECT_EQ(calls[0].arguments, std::vector<std::string>{"https://example.invalid/page"});
    platform::services().reset();
}

} // namespace RUVED_UNITY_ID
