// Both sides edit a file: the client sets the disk's version aside as a
// conflict copy and writes the platform's in its place. The user then
// deletes the file as soon as the client is idle: the deletion reaches the
// platform (the removal the client announced when it set the copy aside was
// reported by the watcher as a move, and must not take the user's deletion
// for its echo).
#include "tests/scenarios/scenario_fixture.h"

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

class DeleteAfterConflict : public ScenarioTest
{
};

TEST_F(DeleteAfterConflict, FileDeletedRightAfterItsConflictCopyIsDeletedOnThePlatform)
{
    remote_folder("Docs");
    remote_file("Docs/report.txt", "report v1");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    local_file("Docs/report.txt", "report from the disk");
    remote_write("Docs/report.txt", "report from the platform");
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(disk().size(), 3u) << "a conflict copy beside the file:\n" << difference(disk(), remote());

    local_delete("Docs/report.txt");

    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(remote().count("Docs/report.txt"), 0u) << "the user's deletion reached the platform";
    EXPECT_EQ(disk().size(), 2u) << "the copy stays";
    EXPECT_TRUE(converged());
}

} // namespace

} // namespace RUVED_UNITY_ID
