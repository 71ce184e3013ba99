// Another member locks a file on the platform while the user is editing it
// on the disk: the edit is not lost (the platform keeps refusing it while
// the lock holds), it reaches the platform once the lock is gone, and the
// rest of the folder keeps synchronising meanwhile.
#include "tests/scenarios/scenario_fixture.h"

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

class LockScenario : public ScenarioTest
{
protected:
    void start_synchronised()
    {
        remote_folder("Docs");
        remote_file("Docs/report.txt", "report v1");
        remote_file("Docs/notes.txt", "notes v1");
        ASSERT_TRUE(start_client());
        ASSERT_TRUE(wait_idle());
        ASSERT_TRUE(converged());
    }

    // What the platform's lock route does for a lock taken by another member.
    void remote_lock(const std::string& path)
    {
        ruvedtest::NodeLock lock;
        lock.owner_id = other_author;
        lock.owner = "Bob Durand";
        ASSERT_TRUE(platform.tree().lock(remote_id(path), lock, other_author)) << path;
    }
    void remote_unlock(const std::string& path)
    {
        ASSERT_TRUE(platform.tree().unlock(remote_id(path), other_author)) << path;
    }

    std::size_t holding(const tree_snapshot& tree, const std::string& content) const
    {
        std::size_t count = 0;
        for (const auto& entry : tree)
            count += entry.second == md5_hex(content) ? 1 : 0;
        return count;
    }
};

TEST_F(LockScenario, EditOfAFileLockedMeanwhileIsKeptAndSentAfterTheUnlock)
{
    start_synchronised();
    if (HasFatalFailure())
        return;
    local_file("Docs/report.txt", "report edited on disk");
    remote_lock("Docs/report.txt");
    // Meanwhile another file changes on each side.
    local_file("Docs/notes.txt", "notes v2");
    remote_file("Docs/new.txt", "new on the platform");
    ASSERT_TRUE(wait_idle());

    EXPECT_EQ(file_md5(local("Docs/report.txt")), md5_hex("report edited on disk"))
        << "the edit stays on the disk while the file is locked";
    const tree_snapshot locked_platform = remote();
    EXPECT_EQ(locked_platform.at("Docs/report.txt"), md5_hex("report v1")) << "the lock holds";
    EXPECT_EQ(locked_platform.at("Docs/notes.txt"), md5_hex("notes v2"));
    EXPECT_EQ(disk().count("Docs/new.txt"), 1u);

    remote_unlock("Docs/report.txt");
    ASSERT_TRUE(wait_idle());
    EXPECT_GE(holding(remote(), "report edited on disk"), 1u) << "the edit reached the platform";
    EXPECT_GE(holding(disk(), "report edited on disk"), 1u) << "the edit is still on the disk";
    EXPECT_TRUE(converged()) << log_tail();
}

TEST_F(LockScenario, EditAfterTheLockArrivedIsSentAfterTheUnlock)
{
    start_synchronised();
    if (HasFatalFailure())
        return;
    remote_lock("Docs/report.txt");
    ASSERT_TRUE(wait_idle());
    local_file("Docs/report.txt", "report edited under the lock");
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(file_md5(local("Docs/report.txt")), md5_hex("report edited under the lock"));
    EXPECT_EQ(remote().at("Docs/report.txt"), md5_hex("report v1")) << "the lock holds";

    remote_unlock("Docs/report.txt");
    ASSERT_TRUE(wait_idle());
    EXPECT_GE(holding(remote(), "report edited under the lock"), 1u) << "the edit reached the platform";
    EXPECT_GE(holding(disk(), "report edited under the lock"), 1u) << "the edit is still on the disk";
    EXPECT_TRUE(converged()) << log_tail();
}

} // namespace

} // namespace RUVED_UNITY_ID
