// Files the user saves right after the start, while the first
// synchronisation makes the task's folders on the disk: none may vanish.
#include "tests/scenarios/scenario_fixture.h"

#include <gtest/gtest-spi.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

struct SaveMoment
{
    const char* name;
    // How many folders of the path to "Work" the client has made when the
    // user makes the rest ("mkdir -p") and saves.
    int made_by_the_client;
};

void PrintTo(const SaveMoment& moment, std::ostream* os)
{
    *os << moment.name;
}

class FirstSyncFolders : public ScenarioTest, public ::testing::WithParamInterface<SaveMoment>
{
protected:
    // The folder of the path to "Work" that is made `made` folders deep.
    std::string made_folder(int made) const
    {
        std::filesystem::path folder(sync_folder);
        for (int level = made; level < 3; ++level)
            folder = folder.parent_path();
        return folder.string();
    }
};

TEST_P(FirstSyncFolders, AFileWrittenWhileTheFirstSyncMakesItsFolderIsKept)
{
    const int made = GetParam().made_by_the_client;
    ASSERT_TRUE(start_client());
    if (made > 0) {
        // Looked at often: the save comes the moment the folder is there,
        // before the client had the time to look inside.
        const std::string folder = made_folder(made);
        const auto deadline = std::chrono::steady_clock::now() + ruvedtest::scaled(std::chrono::seconds(30));
        while (!std::filesystem::is_directory(folder) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_TRUE(std::filesystem::is_directory(folder)) << "the client never made " << folder << "\n"
                                                           << log_tail();
    }
    std::filesystem::create_directories(sync_folder);
    local_file("report.txt", "quarterly");
    local_folder("notes");
    ASSERT_TRUE(wait_idle());
    expect_both_sides({{"notes", folder_mark}, {"report.txt", md5_hex("quarterly")}});
}

INSTANTIATE_TEST_SUITE_P(SavedDuringFirstSync, FirstSyncFolders,
                         ::testing::Values(SaveMoment{"BeforeTheClientMadeAnyFolder", 0},
                                           SaveMoment{"OnceTheClientMadeTheSpaceFolder", 1},
                                           SaveMoment{"OnceTheClientMadeTheAccountFolder", 2},
                                           SaveMoment{"OnceTheClientMadeTheSyncFolder", 3}),
                         [](const ::testing::TestParamInfo<SaveMoment>& info) { return info.param.name; });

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
