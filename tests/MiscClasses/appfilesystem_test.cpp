/*
 * Checks where the application keeps its files and how it looks after them: folder locations,
 * temporary file clean-up, missing sync folders, and sidebar and icon decoration. Fake home
 * folders keep the location and clean-up tests away from the real one, and a replaceable clock
 * makes files age without waiting. Clock, protection and platform services are installed globally,
 * so each test that replaces one puts it back before it ends. Many outcomes are visible only in
 * the log, which is captured and searched.
 */
#include "MiscClasses/appfilesystem.h"
#include "platform/recording_services.h"

#include "tests/MiscClasses/gfs_test_support.h"
#include "tests/support/file_mode.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using ruvedtest::FakeHome;
using ruvedtest::mode_of;
using ruvedtest::ScopedEnv;
using ruvedtest::TempDir;
using ruvedtest::write_file;
namespace fs = boost::filesystem;

namespace {

// Drops one trailing slash at most; the path must not be empty, since back() needs a character.
std::string strip(const std::string& path)
{
    return path.back() == '/' ? path.substr(0, path.size() - 1) : path;
}

// One row of the location table: a getter and what its result should look like.
struct Location
{
    const char* name;
    // A plain function pointer without arguments, so getters with a parameter or another return
    // type need the small wrappers below.
    std::string (*get)();
    const char* below_home; // relative to the fake root
    // Whether the returned text itself ends in a slash, which is not the same as being a folder:
    // "updates" is a folder without one.
    bool trailing_slash;
    // True when the getter makes the location itself; false for files, where only the parent
    // folder is expected to exist.
    bool created;
};

// Fixes the argument to true, so the folder is made and the row can expect it.
std::string crash_dumps()
{
    return filesystem::get_crash_dump_directory(true);
}
std::string log_file()
{
    return filesystem::getLogFilePath().toStdString();
}
std::string debug_log_file()
{
    return filesystem::getDebugLogFilePath().toStdString();
}
std::string profile()
{
    return filesystem::getProfilePicturePath().toStdString();
}

// Failure lines name the location rather than dumping its bytes (pointers included).
void PrintTo(const Location& l, std::ostream* os)
{
    *os << l.name;
}

class Locations : public ::testing::TestWithParam<Location>
{
};

TEST_P(Locations, ResolveUnderFakeHomeAndCreatePrivateFolders)
{
    // Has to exist before the getter runs, because locations are resolved from the environment it
    // sets.
    FakeHome home;
    const Location& l = GetParam();
    const std::string got = l.get();
    EXPECT_EQ(home.root() + "/" + l.below_home + (l.trailing_slash ? "/" : ""), got);
    // For "config" this is the returned folder without its slash; for "log" it is the parent,
    // Logs, since the getter does not create log.txt.
    const std::string folder =
        l.created ? strip(got) : QFileInfo(QString::fromStdString(got)).path().toStdString();
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(0700u, mode_of(folder));
    // Catches a slash added both by a folder getter and by the code that appends a name to it.
    EXPECT_EQ(std::string::npos, got.find("//"));
}

INSTANTIATE_TEST_SUITE_P(
    All, Locations,
    ::testing::Values(
        Location{"base", &filesystem::get_application_base_directory, "home/.Brindlecove Ruved", true, true},
        Location{"config", &filesystem::get_config_directory, "home/.Brindlecove Ruved/Config", true, true},
        Location{"log", &filesystem::get_default_log_file_location, "home/.Brindlecove Ruved/Logs/log.txt",
                 false, false},
        Location{"qlog", &log_file, "home/.Brindlecove Ruved/Logs/log.txt", false, false},
        Location{"dbglog", &debug_log_file, "home/.Brindlecove Ruved/Logs/dbg_log.txt", false, false},
        Location{"configdb", &filesystem::get_config_file_location,
                 "home/.Brindlecove Ruved/Config/config.db", false, false},
        Location{"folders", &filesystem::get_folders_cache_db_location,
                 "home/.Brindlecove Ruved/Config/folderscache.db", false, false},
        Location{"states", &filesystem::get_states_cache_db_location,
                 "home/.Brindlecove Ruved/Config/statescache.db", false, false},
        Location{"tcp", &filesystem::get_tcp_srv_info_location, "home/.Brindlecove Ruved/Config/tcp_srv.info",
                 false, false},
        Location{"statesinfo", &filesystem::get_states_info_location,
                 "home/.Brindlecove Ruved/Config/states.info", false, false},
        Location{"refresher", &filesystem::get_refresher_info_location,
                 "home/.Brindlecove Ruved/Config/refresher.info", false, false},
        Location{"updates", &filesystem::get_updates_directory, "home/.Brindlecove Ruved/Updates", false,
                 true},
        Location{"dumps", &crash_dumps, "home/.Brindlecove Ruved/Dumps", true, true},
        Location{"downloads", &filesystem::get_downloads_tmp_folder,
                 "home/.cache/Brindlecove Ruved/Downloads", true, true},
        Location{"uploads", &filesystem::get_uploads_tmp_folder, "home/.cache/Brindlecove Ruved/Uploads",
                 true, true},
        Location{"reports", &filesystem::get_reports_folder, "home/.cache/Brindlecove Ruved/Reports", true,
                 true},
        Location{"profile", &profile, "home/.cache/Brindlecove Ruved/profile.png", false, false}),
    [](const ::testing::TestParamInfo<Location>& info) { return std::string(info.param.name); });

} // namespace

// Asking for a location with false must give the path without making the folder, though the base
// folder above Dumps is created all the same.
TEST(AppLocations, DumpsAndDefaultSyncFolderCreatedOnlyOnRequest)
{
    FakeHome home;
    EXPECT_EQ(home.home() + "/.Brindlecove Ruved/Dumps/", filesystem::get_crash_dump_directory(false));
    EXPECT_FALSE(fs::exists(home.home() + "/.Brindlecove Ruved/Dumps"));
    EXPECT_TRUE(fs::is_directory(home.home() + "/.Brindlecove Ruved"));
    // The answer differs by flag: without creation there is no trailing slash, with creation there
    // is one.
    EXPECT_EQ(home.home() + "/Brindlecove Ruved", filesystem::get_default_sync_directory(false));
    EXPECT_FALSE(fs::exists(home.home() + "/Brindlecove Ruved"));
    EXPECT_EQ(home.home() + "/Brindlecove Ruved/", filesystem::get_default_sync_directory(true));
    EXPECT_TRUE(fs::is_directory(home.home() + "/Brindlecove Ruved"));
    EXPECT_EQ(home.home() + "/Library/Logs/DiagnosticReports/", filesystem::get_diagnostic_reports_folder());
}

TEST(AppLocations, DecomposedHomeGivesComposedLocations)
{
    FakeHome fake;
    // An e followed by CC 81, the combining acute accent. The expected path has the single
    // character C3 A9 instead, so the home path is composed before use.
    const std::string decomposed = fake.root() + "/Rene\xCC\x81";
    fs::create_directories(decomposed);
    // Overrides the HOME set by the fake home and is destroyed first, so the values are restored
    // in reverse order.
    ScopedEnv home("HOME", decomposed);
    const std::string config = filesystem::get_config_directory();
    EXPECT_EQ(fake.root() + "/Ren\xC3\xA9/.Brindlecove Ruved/Config/", config);
}

TEST(AppLocations, PlantedLinkInPlaceOfTempFolderIsRefused)
{
    FakeHome home;
    TempDir elsewhere;
    fs::create_directories(home.cache());
    // The application's cache folder is itself the link, so a Downloads folder made beneath it
    // would appear in elsewhere.
    ASSERT_EQ(0, symlink(elsewhere.path().c_str(), (home.cache() + "/Brindlecove Ruved").c_str()));
    gfstest::LogCapture log;
    // Only the side effects matter: nothing may be created behind the link, and the refusal must
    // be logged.
    filesystem::get_downloads_tmp_folder();
    filesystem::deleteAllTempFiles();
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    const std::string text = log.text();
    EXPECT_NE(std::string::npos, text.find("Dossier temporaire refuse")) << text;
    EXPECT_NE(std::string::npos, text.find("[FS] impossible de supprimer les fichiers temporaires"));
}

TEST(AppTempFiles, FlushDoesNotDeleteThroughAPlantedLink)
{
    FakeHome home;
    TempDir elsewhere;
    fs::create_directories(elsewhere.child("Downloads"));
    write_file(elsewhere.child("Downloads/theirs"), "x");
    fs::create_directories(home.cache());
    ASSERT_EQ(0, symlink(elsewhere.path().c_str(), (home.cache() + "/Brindlecove Ruved").c_str()));
    // Thirty days ahead, the file is old enough to be deleted, so only the refusal of the link can
    // save it.
    filesystem::set_clock([] { return QDateTime::currentDateTime().addDays(30); });
    gfstest::LogCapture log;
    filesystem::flushTempFiles();
    // Cleared before the checks, because the clock is global and would otherwise carry over into
    // later tests.
    filesystem::set_clock(nullptr);
    EXPECT_TRUE(fs::exists(elsewhere.child("Downloads/theirs")));
    EXPECT_NE(std::string::npos, log.text().find("Dossier temporaire refuse"));
}

// Age is counted in calendar days, not in spans of 24 hours. A file created on the 1st, at any
// hour, is kept through the 7th and deleted from the start of the 8th.
TEST(AppTempFiles, FlushDeletesFilesOlderThanSixCalendarDays)
{
    FakeHome home;
    const std::string downloads = filesystem::get_downloads_tmp_folder();
    const std::string uploads = filesystem::get_uploads_tmp_folder();
    write_file(downloads + "old", "x");
    write_file(uploads + "old2", "x");
    write_file(downloads + ".hidden", "x");
    fs::create_directories(downloads + "sub");
    QFileInfo info(QString::fromStdString(downloads + "old"));
    // Some file systems do not record a creation time; the modification time, just set by the
    // write above, then stands in.
    const QDateTime birth = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
    // Day 7 after creation at the last minute: still kept.
    filesystem::set_clock([birth] { return QDateTime(birth.date().addDays(6), QTime(23, 59, 59)); });
    filesystem::flushTempFiles();
    EXPECT_TRUE(fs::exists(downloads + "old"));
    // From the next midnight on it goes.
    filesystem::set_clock([birth] { return QDateTime(birth.date().addDays(7), QTime(0, 0, 1)); });
    gfstest::LogCapture log;
    filesystem::flushTempFiles();
    filesystem::set_clock(nullptr);
    EXPECT_FALSE(fs::exists(downloads + "old"));
    EXPECT_FALSE(fs::exists(uploads + "old2"));
    // Hidden files and subfolders are left alone whatever their age.
    EXPECT_TRUE(fs::exists(downloads + ".hidden"));
    EXPECT_TRUE(fs::is_directory(downloads + "sub"));
    const std::string text = log.text();
    EXPECT_NE(std::string::npos, text.find("[FS] suppression des fichiers temporaires (>7  jours)"));
    // downloads already ends in a slash, so the logged path holds two before "old", and the text
    // must match that exactly.
    EXPECT_NE(std::string::npos, text.find("[FS] suppression de \"" + downloads + "/old\" (7 jours)"))
        << text;
}

// No cache folder has been made at this point, and the success message must still appear.
TEST(AppTempFiles, DeleteAllWithNothingToRemoveSucceeds)
{
    FakeHome home;
    gfstest::LogCapture log;
    filesystem::deleteAllTempFiles();
    EXPECT_NE(std::string::npos, log.text().find("[FS] fichiers temporaires ont été supprim"));
}

TEST(AppTempFiles, DeleteAllRemovesOnlyTheTolvaneFolder)
{
    FakeHome home;
    const std::string downloads = filesystem::get_downloads_tmp_folder();
    write_file(downloads + "part", "x");
    const std::string uploads = filesystem::get_uploads_tmp_folder();
    // A sibling of Downloads and Uploads, filled with a nested file so that the removal has to be
    // recursive.
    const std::string tolvane = home.cache() + "/Brindlecove Ruved/Tolvane";
    fs::create_directories(tolvane + "/sub");
    write_file(tolvane + "/sub/file", "x");
    gfstest::LogCapture log;
    filesystem::deleteAllTempFiles();
    EXPECT_FALSE(fs::exists(tolvane));
    EXPECT_TRUE(fs::exists(downloads + "part")) << "transfer folders have their own clean-up";
    EXPECT_TRUE(fs::exists(uploads));
    EXPECT_NE(std::string::npos, log.text().find("[FS] fichiers temporaires ont été supprim"));
}

namespace {

// Stands in for the real folder protection: it reports success each time and records the calls in
// order, without touching the folders.
class RecordingProtection : public folder_protection
{
public:
    bool lock(const std::string& path) override
    {
        calls.push_back("lock " + path);
        return true;
    }
    bool unlock(const std::string& path) override
    {
        calls.push_back("unlock " + path);
        return true;
    }
    std::vector<std::string> calls;
};

} // namespace

TEST(AppTasks, MissingFoldersAreReportedAndErased)
{
    TempDir dir;
    fs::create_directories(dir.child("present"));
    std::vector<syncjob> jobs(3);
    jobs[0].local_folder = dir.child("gone1");
    jobs[1].local_folder = dir.child("present");
    jobs[2].local_folder = dir.child("gone2");
    auto protection = std::make_shared<RecordingProtection>();
    // Installed globally for the one call below and removed before the assertions, since a failing
    // ASSERT would leave the test with it still in place.
    filesystem::folder_protection_slot().install(protection);
    gfstest::LogCapture log;
    // The list of missing folders is translated text, so the language is fixed before it is
    // compared.
    internationalizationmanager::get_instance()->set_language("en");
    // Returns false because folders are missing; the true flag also asks for their jobs to be
    // erased, which shrinks the vector from three to one.
    EXPECT_FALSE(filesystem::check_task_directories(jobs, true));
    filesystem::folder_protection_slot().install(nullptr);
    ASSERT_EQ(1u, jobs.size());
    EXPECT_EQ(dir.child("present"), jobs[0].local_folder);
    // Six calls for three jobs fit one lock and one unlock each, so the folder that exists is
    // visited too.
    EXPECT_EQ(6u, protection->calls.size());
    EXPECT_EQ("lock " + dir.child("gone1"), protection->calls[0]);
    EXPECT_EQ("unlock " + dir.child("gone1"), protection->calls[1]);
    const std::string text = log.text();
    EXPECT_EQ(2u, gfstest::count(text, "Le r\xC3\xA9pertoire de synchronisation n'existe pas!"));
    // One such bullet for each of the two missing folders.
    EXPECT_EQ(2u, gfstest::count(text, "\t- \""));
    // The log shows the line break as a backslash and an n, two characters, while the tab stays a
    // real tab.
    EXPECT_NE(std::string::npos,
              text.find("The following directories do not exist:\\n\t- \"" + dir.child("gone1")))
        << text;

    std::vector<syncjob> fine(1);
    fine[0].local_folder = dir.child("present");
    EXPECT_TRUE(filesystem::check_task_directories(fine, true));
    std::vector<syncjob> kept(1);
    kept[0].local_folder = dir.child("gone1");
    // With the flag false the missing folder is still reported, but the job stays in the list.
    EXPECT_FALSE(filesystem::check_task_directories(kept, false));
    EXPECT_EQ(1u, kept.size());
}

TEST(AppDecoration, SidebarIconAndRemoval)
{
    TempDir dir;
    auto sidebar = std::make_shared<platform::memory_sidebar>();
    auto icons = std::make_shared<platform::recording_folder_icon>();
    // Both services are swapped for in-memory ones, so the test changes no real sidebar or folder
    // icon; the reset at the end undoes this.
    platform::services().set_sidebar(sidebar);
    platform::services().set_folder_icon(icons);
    const std::string folder = dir.child("My Sync");
    fs::create_directories(folder);

    // Filled beforehand so that the empty string below proves the call cleared it.
    std::string name = "x";
    EXPECT_TRUE(filesystem::create_shortcut_for_sync_dir(folder, name));
    EXPECT_EQ("", name);
    // The entry is a file URL, so the space in the folder name is stored as %20.
    EXPECT_EQ(std::vector<std::string>{"file://" + dir.path() + "/My%20Sync"}, sidebar->lines());
    // The doubled slash must still find the entry, so paths are brought to one form before they
    // are matched.
    EXPECT_TRUE(filesystem::remove_shortcut_of_sync_dir(dir.path() + "//My Sync"));
    EXPECT_TRUE(sidebar->lines().empty());

    EXPECT_TRUE(filesystem::remove_sync_dir_icon(folder));
    ASSERT_EQ(1u, icons->calls().size());
    EXPECT_EQ(folder, icons->calls()[0].folder);
    // Removing an icon reaches the service as setting an empty one.
    EXPECT_EQ("", icons->calls()[0].icon);
    // Without an installed Resources folder there is no icon to give.
    EXPECT_FALSE(filesystem::customize_sync_dir_icon(folder));
    // Still one call: the failed customisation gave up before reaching the icon service.
    EXPECT_EQ(1u, icons->calls().size());
    platform::services().reset();
}

} // namespace RUVED_UNITY_ID
