// Files the user writes right after the start, while the first
// synchronisation makes the task's folders on the disk: none may vanish.
#include "tests/scenarios/scenario_fixture.h"

#include <gtest/gtest-spi.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

const tree_snapshot written = {{"notes", folder_mark}, {"report.txt", md5_hex("quarterly")}};

// The user makes the folders ("mkdir -p") before the client does, then saves.
TEST_F(ScenarioTest, AFileWrittenWhileTheFirstSyncMakesItsFolderIsKept)
{
    ASSERT_TRUE(start_client());
    std::filesystem::create_directories(sync_folder);
    local_file("report.txt", "quarterly");
    local_folder("notes");
    ASSERT_TRUE(wait_idle());
    expect_both_sides(written);
}

// The user saves into the folder the moment the client has made it, before
// the client has had the time to look inside.
TEST_F(ScenarioTest, AFileWrittenTheMomentTheFirstSyncHasMadeItsFolderIsKept)
{
    ASSERT_TRUE(start_client());
    const auto deadline = std::chrono::steady_clock::now() + ruvedtest::scaled(std::chrono::seconds(30));
    while (!std::filesystem::is_directory(sync_folder) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_TRUE(std::filesystem::is_directory(sync_folder)) << "the client never made the folder\n"
                                                            << log_tail();
    local_file("report.txt", "quarterly");
    local_folder("notes");
    ASSERT_TRUE(wait_idle());
    expect_both_sides(written);
}

// Saved before anything made the folder, the file never existed: the
// scenario says so instead of reporting a file the client lost.
TEST_F(ScenarioTest, AFileSavedIntoAFolderNotMadeYetIsReportedAsNeverWritten)
{
    ASSERT_FALSE(std::filesystem::exists(sync_folder));
    EXPECT_NONFATAL_FAILURE(local_file("report.txt", "quarterly"), "its folder is not on the disk");
    EXPECT_FALSE(std::filesystem::exists(local("report.txt")));
}

} // namespace

} // namespace RUVED_UNITY_ID
