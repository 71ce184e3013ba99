/*
 * Calls macoswrapper and checks what its requests become on Linux: files in a temporary home, a
 * socket message, a command line, an opened address or a Qt dialog. The Bridge fixture resets
 * platform::services() around each test, so a replacement service set by one test does not reach
 * the next. Where a command must be seen without being run, a test installs a recording launcher
 * before the call and reads the recorded calls afterwards. HelperInstaller adds a table of
 * requests and exit codes to the same fixture.
 */
#include "MiscClasses/FolderAnchor.h"
#include "MiscClasses/macoswrapper.h"
#include "platform/autostart.h"
#include "platform/file_move.h"
#include "platform/launcher.h"
#include "platform/recording_services.h"
#include "platform/services.h"
#include "tests/support/file_mode.h"
#include "tests/support/temp_env.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using ruvedtest::FakeHome;
using ruvedtest::read_file;
using ruvedtest::TempDir;
using ruvedtest::write_file;
namespace fs = boost::filesystem;

namespace {

// Each test starts from the Linux services of a fresh temporary home.
class Bridge : public ::testing::Test
{
protected:
    // Members are constructed before SetUp runs, so the fake home already exists when the services
    // are reset.
    void SetUp() override { platform::services().reset(); }
    void TearDown() override
    {
        // Put back here as well as in the test that replaces it, because TearDown also runs after
        // a test body that ended early.
        platform::reset_rename_function();
        platform::services().reset();
    }
    FakeHome home;
};

// Gives the paths below the folder, at any depth, without the folder itself. Directory order is
// unspecified, so the names are sorted to make two listings comparable; a change inside a file
// does not show.
std::vector<std::string> listing(const std::string& folder)
{
    std::vector<std::string> names;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it)
        names.push_back(it->path().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(Bridge, LaunchAtLoginRoundTrip)
{
    const std::string entry = platform::xdg_autostart::desktop_file();
    EXPECT_FALSE(macoswrapper::is_launched_at_startup());
    macoswrapper::set_launch_at_startup(true);
    EXPECT_TRUE(macoswrapper::is_launched_at_startup());
    EXPECT_EQ(platform::xdg_autostart::desktop_entry(platform::executable_path()), read_file(entry));
    // Enabling again rewrites the same entry.
    macoswrapper::set_launch_at_startup(true);
    EXPECT_EQ(platform::xdg_autostart::desktop_entry(platform::executable_path()), read_file(entry));

    macoswrapper::set_launch_at_startup(false);
    EXPECT_FALSE(macoswrapper::is_launched_at_startup());
    // Disabling has to delete the entry, not merely mark it as off.
    EXPECT_FALSE(fs::exists(entry));

    // Nothing to remove: only the first progress line.
    testing::internal::CaptureStdout();
    macoswrapper::set_launch_at_startup(false);
    EXPECT_EQ("Setting launch at startup: false for app: " + platform::executable_path() + "\n",
              testing::internal::GetCapturedStdout());
}

TEST_F(Bridge, BookmarksRoundTripAndAbsentFavourite)
{
    const std::string file = home.config() + "/gtk-3.0/bookmarks";
    // Removing a bookmark that is absent counts as success, here before one was added and again
    // below, where the existing line must stay as it is.
    EXPECT_TRUE(macoswrapper::remove_shortcut_from_sidebar("/data/none"));
    EXPECT_TRUE(macoswrapper::add_shortcut_to_sidebar(home.home() + "/Sync"));
    EXPECT_EQ("file://" + home.home() + "/Sync\n", read_file(file));
    EXPECT_TRUE(macoswrapper::remove_shortcut_from_sidebar("/data/none"));
    EXPECT_EQ("file://" + home.home() + "/Sync\n", read_file(file));
    EXPECT_TRUE(macoswrapper::remove_shortcut_from_sidebar(home.home() + "/Sync"));
    EXPECT_EQ("", read_file(file));
}

TEST_F(Bridge, ImmutableFlagRoundTrip)
{
    const std::string file = home.home() + "/locked.txt";
    write_file(file, "x");
    ::chmod(file.c_str(), 0644);
    if (!ruvedtest::user_attributes_supported(file))
        GTEST_SKIP() << "no user extended attributes on this file system";

    // Starts as the opposite of the expected answer, so a call that returns true without writing
    // its result is noticed.
    bool immutable = true;
    ASSERT_TRUE(macoswrapper::has_immutable_flag(file, immutable));
    EXPECT_FALSE(immutable);
    ASSERT_TRUE(macoswrapper::set_immutable_flag(file, true));
    ASSERT_TRUE(macoswrapper::has_immutable_flag(file, immutable));
    EXPECT_TRUE(immutable);
    ASSERT_TRUE(macoswrapper::set_immutable_flag(file, false));
    ASSERT_TRUE(macoswrapper::has_immutable_flag(file, immutable));
    EXPECT_FALSE(immutable);

    // A failed query must leave the caller's variable alone; starting from true makes an overwrite
    // with false visible.
    bool untouched = true;
    EXPECT_FALSE(macoswrapper::has_immutable_flag(home.home() + "/missing", untouched));
    EXPECT_TRUE(untouched);
}

TEST_F(Bridge, FailedMoveLeavesTheDestinationAsItWas)
{
    const std::string source = home.home() + "/new";
    const std::string destination = home.home() + "/old";
    write_file(source, "new content");
    write_file(destination, "old content");
    // The replacement returns an errno value, so each rename fails with EIO whatever the paths.
    // The move must then report false with both files still holding their own content.
    platform::set_rename_function([](const std::string&, const std::string&) { return EIO; });
    EXPECT_FALSE(macoswrapper::move(source, destination));
    EXPECT_EQ("old content", read_file(destination));
    EXPECT_EQ("new content", read_file(source));

    platform::reset_rename_function();
    EXPECT_TRUE(macoswrapper::move(source, destination));
    EXPECT_EQ("new content", read_file(destination));
    EXPECT_FALSE(fs::exists(source));
}

TEST_F(Bridge, SecondProcessSeesTheInstanceLock)
{
    EXPECT_FALSE(macoswrapper::application_already_launched());
    // Two pipes put the processes in order. The child sends a byte once it has tried the lock, and
    // the parent waits for it before asking. The child then blocks on the second pipe, so it
    // cannot exit and give up the lock before the parent has its answer.
    int ready[2], release[2];
    ASSERT_EQ(0, ::pipe(ready));
    ASSERT_EQ(0, ::pipe(release));
    const pid_t child = ::fork();
    if (child == 0) {
        platform::lockfile_instance running;
        const char c = running.acquire() ? 'L' : 'E';
        (void)!::write(ready[1], &c, 1);
        char done = 0;
        (void)!::read(release[0], &done, 1);
        // Leaves without running destructors or the exit handlers inherited from the test program,
        // so the last check also shows that the lock does not outlive its process.
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(1, ::read(ready[0], &c, 1));
    EXPECT_EQ('L', c);
    EXPECT_TRUE(macoswrapper::application_already_launched());
    (void)!::write(release[1], "R", 1);
    // The child is reaped before the final query; otherwise it could still be running and holding
    // the lock.
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
    EXPECT_FALSE(macoswrapper::application_already_launched());
}

TEST_F(Bridge, FinderNotificationReachesAListenerSocket)
{
    // Opened before the notification is sent, so that a socket is there to receive it.
    platform::notification_listener extension("extension");
    ASSERT_TRUE(extension.is_open());
    // Accented letters and double quotes make the path depend on correct UTF-8 and JSON escaping
    // on its way through the payload.
    const std::string path = home.home() + "/Sync/\xC3\xA9t\xC3\xA9 \"q\".txt";
    macoswrapper::notify_finder_extension(path);
    platform::notification note;
    ASSERT_TRUE(extension.receive(note, std::chrono::milliseconds(2000)));
    EXPECT_EQ("BCFinderStatusChanged", note.name);
    const QJsonObject info = QJsonDocument::fromJson(QByteArray::fromStdString(note.payload)).object();
    ASSERT_EQ(1, info.keys().size());
    const QJsonArray paths = info.value("paths").toArray();
    // A single path still travels as an array of one element under "paths".
    ASSERT_EQ(1, paths.size());
    EXPECT_EQ(path, paths.at(0).toString().toStdString());
}

TEST_F(Bridge, HelperScriptRunsBesideTheProgramWithItsOutputDiscarded)
{
    TempDir programs;
    platform::services().set_program_directory(programs.path());
    const std::string script = programs.child("postInstall.sh");
    // The script has not been written yet, and a missing script must give false.
    EXPECT_FALSE(macoswrapper::load_helper());

    // A chatty script must not stall on its output.
    write_file(script, "head -c 1048576 /dev/zero\nexit 0\n");
    ASSERT_EQ(0, ::chmod(script.c_str(), 0755));
    // The script writes 1 MiB, more than a Linux pipe holds by default, so it would block for good
    // if its output went to a pipe that is not read.
    EXPECT_TRUE(macoswrapper::load_helper());
    write_file(script, "exit 3\n");
    EXPECT_FALSE(macoswrapper::unload_helper());

    // A script others may rewrite is not run.
    auto launcher = std::make_shared<platform::recording_launcher>();
    platform::services().set_launcher(launcher);
    // Mode 0777 lets group and others write. The refusal has to come before the launcher is
    // reached, hence the empty call list; with 0755 the same script is passed on.
    ASSERT_EQ(0, ::chmod(script.c_str(), 0777));
    EXPECT_FALSE(macoswrapper::install_or_update_helper(true));
    EXPECT_TRUE(launcher->calls().empty());
    ASSERT_EQ(0, ::chmod(script.c_str(), 0755));
    EXPECT_TRUE(macoswrapper::uninstall_helper());
    ASSERT_EQ(1u, launcher->calls().size());
    EXPECT_EQ("/bin/bash", launcher->calls()[0].program);
    // The script is handed to bash as its sole argument, with no word for the requested action.
    EXPECT_EQ(std::vector<std::string>{script}, launcher->calls()[0].arguments);
}

struct HelperCase
{
    const char* name;
    macoswrapper::helper_enum request;
    // What the recording launcher reports as the outcome; no installer runs.
    int exit_code;
    bool result;
    // This and the next field are compared just for a status request that succeeds.
    bool installed;
    bool loaded;
    const char* argument;
};

// GoogleTest finds this through the parameter's namespace and prints the row's name in place of a
// dump of its bytes.
void PrintTo(const HelperCase& c, std::ostream* os)
{
    *os << c.name;
}

// Bridge already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class HelperInstaller : public Bridge, public ::testing::WithParamInterface<HelperCase>
{
};

TEST_P(HelperInstaller, ExitStatusIsTheAnswer)
{
    const HelperCase& c = GetParam();
    TempDir programs;
    platform::services().set_program_directory(programs.path());
    auto launcher = std::make_shared<platform::recording_launcher>();
    launcher->exit_code = c.exit_code;
    platform::services().set_launcher(launcher);
    // Both start as the opposite of the row. StatusInstalled expects true and false, so they begin
    // as false and true, and the call has to write both to pass.
    bool installed = !c.installed, loaded = !c.loaded;
    const bool status_query = c.request == macoswrapper::status;
    if (!status_query)
        installed = loaded = false;
    EXPECT_EQ(c.result, macoswrapper::helper_communication(c.request, installed, loaded));
    if (status_query && c.result) {
        EXPECT_EQ(c.installed, installed);
        EXPECT_EQ(c.loaded, loaded);
    }
    ASSERT_EQ(1u, launcher->calls().size());
    EXPECT_EQ(programs.child("TolvaneHelperInstaller"), launcher->calls()[0].program);
    EXPECT_EQ(std::vector<std::string>{c.argument}, launcher->calls()[0].arguments);
}

// Status and check send the same "check" argument and differ in how the exit code is read. For
// status, 88 means installed, 87 loaded, 3 neither, and all three are successful answers, while -1
// is a failure. For check, 0 passes and 1 fails.
INSTANTIATE_TEST_SUITE_P(
    Requests, HelperInstaller,
    ::testing::Values(HelperCase{"StatusInstalled", macoswrapper::status, 88, true, true, false, "check"},
                      HelperCase{"StatusLoaded", macoswrapper::status, 87, true, false, true, "check"},
                      HelperCase{"StatusOther", macoswrapper::status, 3, true, false, false, "check"},
                      HelperCase{"StatusNotStarted", macoswrapper::status, -1, false, false, false, "check"},
                      HelperCase{"CheckPasses", macoswrapper::check, 0, true, false, false, "check"},
                      HelperCase{"CheckFails", macoswrapper::check, 1, false, false, false, "check"},
                      HelperCase{"Uninstall", macoswrapper::uninstall, 0, true, false, false, "uninstall"}),
    [](const ::testing::TestParamInfo<HelperCase>& info) { return std::string(info.param.name); });

TEST_F(Bridge, HelperStatusPrivilegesAndDocumentsGoThroughTheirServices)
{
    bool installed = false, loaded = false;
    // Asked before a recorder is installed, so this is the answer of the freshly reset services.
    EXPECT_TRUE(macoswrapper::helper_status(installed, loaded));
    EXPECT_TRUE(installed && loaded);

    auto launcher = std::make_shared<platform::recording_launcher>();
    launcher->exit_code = 5;
    auto desktop = std::make_shared<platform::recording_desktop>();
    platform::services().set_launcher(launcher);
    platform::services().set_desktop(desktop);
    // The exit code 5 comes back unchanged. The argument with a semicolon and spaces must reach
    // the launcher as one element, not split or joined into a shell line.
    EXPECT_EQ(5, macoswrapper::execute_with_privileges({"/usr/bin/id", "-u; rm -rf /"}));
    ASSERT_EQ(1u, launcher->calls().size());
    EXPECT_EQ("sudo", launcher->calls()[0].program);
    EXPECT_EQ((std::vector<std::string>{"/usr/bin/id", "-u; rm -rf /"}), launcher->calls()[0].arguments);

    macoswrapper::open_document("/data/a b#1.txt");
    // The space becomes %20 and the hash %23; left bare, the hash would start a URL fragment and
    // cut the path short.
    EXPECT_EQ(std::vector<std::string>{"file:///data/a%20b%231.txt"}, desktop->opened());

    bool link = true;
    EXPECT_TRUE(macoswrapper::is_symlink(home.home(), link));
    EXPECT_FALSE(link);
    EXPECT_FALSE(macoswrapper::is_symlink(home.home() + "/missing", link));
    EXPECT_FALSE(macoswrapper::getOSVersion().isEmpty());
}

namespace {

// Qt debug lines written while the object lives.
class DebugCapture
{
public:
    // Qt returns the handler that was active before, which the destructor puts back.
    DebugCapture() { previous_ = qInstallMessageHandler(&DebugCapture::handle); }
    ~DebugCapture() { qInstallMessageHandler(previous_); }
    static std::vector<std::string>& lines()
    {
        // Qt takes a plain function pointer, so the handler has no object to write to and the
        // lines live in a static. They outlast the capture, which is why the test clears them
        // first.
        static std::vector<std::string> captured;
        return captured;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        // Messages from other sources are dropped, not passed to the previous handler, so they
        // cannot disturb the exact comparison of lines.
        if (QString(context.file) == "MiscClasses/macoswrapper")
            lines().push_back(text.toStdString());
    }
    QtMessageHandler previous_ = nullptr;
};

} // namespace

TEST_F(Bridge, WindowButtonsAreDroppedOneByOne)
{
    DebugCapture capture;
    DebugCapture::lines().clear();
    macoswrapper::removeAllWindowButtons(nullptr);
    // CustomizeWindowHint turns off the default decorations, leaving the title, close and maximize
    // hints named here. That is why two buttons are reported as hidden.
    QDialog dialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    macoswrapper::removeAllWindowButtons(&dialog);
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowTitleHint));
    // The maximize hint went with the previous call, so there is no zoom button left to find and
    // the failure message is expected.
    macoswrapper::removeZoomButton(&dialog);
    EXPECT_EQ((std::vector<std::string>{"[macoswrapper] Dialog or its window handle is invalid.",
                                        "[macoswrapper] Button 0 hidden successfully.",
                                        "[macoswrapper] Button 2 hidden successfully.",
                                        "[macoswrapper] Failed to retrieve zoom button."}),
              DebugCapture::lines());
}

TEST_F(Bridge, FolderChooserGivesTheChosenFolderOrNothing)
{
    const std::string start = home.home() + "/Start";
    fs::create_directories(start + "/Chosen");
    // Cancelled.
    QTimer::singleShot(0, [] {
        if (auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            panel->reject();
    });
    // The call blocks in a modal dialog. The zero timer queued beforehand fires once the dialog's
    // event loop runs and closes it; without that the test would hang.
    EXPECT_EQ("", macoswrapper::choose_folder("Choose", "~/Start"));

    std::string shown;
    QTimer::singleShot(0, [&] {
        if (auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            // Records the folder the dialog opened in, to show below that "~/Start" was expanded
            // to the home folder.
            shown = panel->directory().absolutePath().toStdString();
            panel->selectFile(QString::fromStdString(start + "/Chosen"));
            // QFileDialog declares accept as protected, while it is public in QDialog. The
            // function is virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(panel)->accept();
        }
    });
    EXPECT_EQ(start + "/Chosen", macoswrapper::choose_folder("", "~/Start"));
    EXPECT_EQ(start, shown);
}

TEST_F(Bridge, NavigationPaneAnchorStartsNothing)
{
    auto launcher = std::make_shared<platform::recording_launcher>();
    platform::services().set_launcher(launcher);
    // Taken before the two anchor calls and compared afterwards, so a path added or removed under
    // the temporary root would show.
    const auto before = listing(home.root());
    FolderAnchor::addSelf(QString::fromStdString(home.home() + "/Sync"));
    FolderAnchor::removeSelf();
    EXPECT_TRUE(launcher->calls().empty());
    EXPECT_EQ(before, listing(home.root()));
    // The given arguments keep their order, with "/c" put in front.
    EXPECT_EQ((QStringList{"/c", "anchor.bat", "-del", "{8fbb981e-503f-4031-be98-a15fc10dce38}"}),
              FolderAnchor::arguments({"anchor.bat", "-del", "{8fbb981e-503f-4031-be98-a15fc10dce38}"}));
}

} // namespace RUVED_UNITY_ID
