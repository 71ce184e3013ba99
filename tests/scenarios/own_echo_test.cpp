// The user changes a path right after the client changed it for the
// platform, while the client's announcement of its own change still lives:
// the user's change is not taken for the echo of the client's, and the
// platform ends with what the user left on disk.
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/case_name.h"

#include <filesystem>
#include <functional>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

class OwnEcho;

struct EchoCase
{
    std::string name;
    tree_snapshot start;                    // made on the platform, downloaded first
    std::function<void(OwnEcho&)> platform; // the platform's change
    std::function<bool(OwnEcho&)> on_disk;  // the client has put it on disk
    std::function<void(OwnEcho&)> user;     // the user's change, at once
    tree_snapshot expected;                 // both sides afterwards
};

void PrintTo(const EchoCase& c, std::ostream* os)
{
    *os << c.name;
}

bool folder_at(const ScenarioTest& t, const std::string& path)
{
    return std::filesystem::is_directory(t.local(path));
}

class OwnEcho : public ScenarioTest, public ::testing::WithParamInterface<EchoCase>
{
public:
    bool platform_has(const std::string& path) { return remote().count(path) != 0; }
    // The client has made the folder and recorded it: a user quicker than
    // the record would delete a folder the client does not know yet.
    bool client_made_folder(const std::string& path)
    {
        return folder_at(*this, path) && cache(true).count(path) != 0;
    }
    // The user waits, at most a few seconds, until the platform shows it.
    void until_platform_has(const std::string& path, bool present)
    {
        for (int i = 0; i < 300 && platform_has(path) != present; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};

TEST_P(OwnEcho, TheUsersChangeRightAfterTheClientsReachesThePlatform)
{
    const EchoCase& c = GetParam();
    remote_tree(c.start);
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    c.platform(*this);
    ASSERT_TRUE(within(
        std::chrono::seconds(60), [&] { return c.on_disk(*this); },
        "the platform's change never reached the disk"));
    c.user(*this);

    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(disk(), c.expected) << "disk (left) and expected (right):\n" << difference(disk(), c.expected);
    EXPECT_EQ(remote(), c.expected) << "platform (left) and expected (right):\n"
                                    << difference(remote(), c.expected);
    EXPECT_TRUE(converged());
    if (HasFailure())
        std::cout << log_tail();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OwnEcho,
    ::testing::Values(
        // The folder made for the platform goes with its file, and an empty
        // one takes its place.
        EchoCase{"PlatformFolderDeletedAndMadeAgainOnDisk",
                 {{"Docs", folder_mark}},
                 [](OwnEcho& t) {
                     t.remote_folder("Music");
                     t.remote_file("Music/a.mp3", "a");
                 },
                 [](OwnEcho& t) { return std::filesystem::is_regular_file(t.local("Music/a.mp3")); },
                 [](OwnEcho& t) {
                     t.local_delete("Music");
                     t.local_folder("Music");
                 },
                 {{"Docs", folder_mark}, {"Music", folder_mark}}},
        // The same, once the platform has the deletion: the new folder is made
        // while the client's announcement of the first one still lives.
        EchoCase{"PlatformFolderDeletedThenMadeAgainOnceThePlatformHasTheDeletion",
                 {{"Docs", folder_mark}},
                 [](OwnEcho& t) { t.remote_folder("Music"); },
                 [](OwnEcho& t) { return t.client_made_folder("Music"); },
                 [](OwnEcho& t) {
                     t.local_delete("Music");
                     t.until_platform_has("Music", false);
                     t.local_folder("Music");
                 },
                 {{"Docs", folder_mark}, {"Music", folder_mark}}},
        EchoCase{"PlatformFolderMovedAndANewFolderMadeAtItsOldPlace",
                 {{"Docs", folder_mark},
                  {"Photos", folder_mark},
                  {"Photos/Trip", folder_mark},
                  {"Photos/Trip/day1.jpg", "day one"}},
                 [](OwnEcho& t) { t.remote_move("Photos/Trip", "Docs"); },
                 [](OwnEcho& t) { return folder_at(t, "Docs/Trip") && !folder_at(t, "Photos/Trip"); },
                 [](OwnEcho& t) { t.local_folder("Photos/Trip"); },
                 {{"Docs", folder_mark},
                  {"Docs/Trip", folder_mark},
                  {"Docs/Trip/day1.jpg", ruvedtest::md5_hex("day one")},
                  {"Photos", folder_mark},
                  {"Photos/Trip", folder_mark}}}),
    ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
