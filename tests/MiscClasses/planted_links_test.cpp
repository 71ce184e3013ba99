/*
 * Puts a symbolic link at a place where the program will make a folder or write a file, runs the
 * program's own action, and looks at both ends of the link. The link's target must stay as it was,
 * and a real entry must stand where the link was. The table gives the place, the kind of target
 * and the action; one test body does the planting and the checks for all rows.
 */
#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/asynclogwriter.h"
#include "MiscClasses/genericfilesystem.h"
#include "tests/support/file_mode.h"
#include "tests/support/temp_env.h"

#include <boost/filesystem.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;
namespace fs = boost::filesystem;

namespace {

// A symbolic link planted where the program makes or replaces an entry of
// its own; the action must leave the link's target alone.
struct PlantedLink
{
    const char* name;
    // Where the link stands, under the fake home root.
    const char* entry;
    bool to_folder; // the link points to a folder (else to a file)
    std::function<void(const FakeHome&, const std::string& entry)> action;
};

class PlantedLinkTest : public ::testing::TestWithParam<PlantedLink>
{
protected:
    std::string entry() const { return home.root() + "/" + GetParam().entry; }

    // Built before the test body runs, so the paths the actions ask for already lie under its
    // root.
    FakeHome home;
    TempDir outside;
};

} // namespace

TEST_P(PlantedLinkTest, TargetOutsideIsLeftAlone)
{
    // A folder link points at the outside folder itself, which starts empty, so anything made
    // through the link shows up there. A file link points at a file with known content, so an
    // overwrite shows as well.
    const std::string target = GetParam().to_folder ? outside.path() : outside.child("victim");
    if (!GetParam().to_folder)
        write_file(target, "outside");
    fs::create_directories(fs::path(entry()).parent_path());
    // Without the link in place the checks below would prove nothing, so a failure ends the test
    // here.
    ASSERT_EQ(0, ::symlink(target.c_str(), entry().c_str()));

    GetParam().action(home, entry());

    if (GetParam().to_folder) {
        EXPECT_TRUE(fs::is_empty(outside.path())) << "something was made through the link";
        // symlink_status looks at the entry itself, whereas is_directory follows links. This check
        // must come first, or the next one could be answered by the link's target.
        ASSERT_FALSE(fs::is_symlink(fs::symlink_status(entry())));
        EXPECT_TRUE(fs::is_directory(entry()));
        EXPECT_EQ(mode_of(entry()), 0700u);
    } else {
        EXPECT_EQ(read_file(target), "outside");
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(entry()))) << "the link was written through";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PlantedLinkTest,
    ::testing::Values(
        PlantedLink{"LogsFolder", "home/.Brindlecove Ruved/Logs", true,
                    [](const FakeHome&, const std::string&) {
                        // Both calls lead to the Logs folder, and neither may go through the link.
                        filesystem::get_default_log_file_location();
                        filesystem::getLogFilePath();
                    }},
        PlantedLink{"DownloadsFolder", "home/.cache/Brindlecove Ruved/Downloads", true,
                    [](const FakeHome&, const std::string&) { filesystem::get_downloads_tmp_folder(); }},
        PlantedLink{"ConfigFolder", "home/.Brindlecove Ruved/Config", true,
                    [](const FakeHome&, const std::string&) { filesystem::get_config_file_location(); }},
        PlantedLink{"CopyDestination", "home/copy.txt", false,
                    [](const FakeHome& home, const std::string& entry) {
                        write_file(home.root() + "/source.txt", "copied");
                        // The copy has to succeed and not merely refuse the link: the entry ends
                        // up as a file of its own with the new content.
                        EXPECT_TRUE(genericfilesystem::copy(home.root() + "/source.txt", entry));
                        EXPECT_EQ(read_file(entry), "copied");
                    }},
        PlantedLink{"LogExport", "home/export/log.txt", false,
                    [](const FakeHome& home, const std::string& entry) {
                        asynclogwriter writer;
                        // A failed ASSERT leaves only this lambda; the test body still runs its
                        // own checks afterwards.
                        ASSERT_TRUE(writer.set_logging_to_file(home.root() + "/log.txt"));
                        EXPECT_EQ(writer.export_log(home.root() + "/home/export", false), entry);
                    }}),
    [](const ::testing::TestParamInfo<PlantedLink>& info) { return std::string(info.param.name); });

} // namespace RUVED_UNITY_ID
