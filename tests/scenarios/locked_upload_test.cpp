// A file edited on the disk while another member holds its platform lock:
// the refused upload is not sent again at once (each try meets the same
// lock), and the edit reaches the platform after the unlock.
#include "tests/scenarios/scenario_fixture.h"

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

class LockedUpload : public ScenarioTest
{
protected:
    // Upload checks of the file: each one the platform answers with 423
    // while the lock holds.
    std::size_t upload_checks(const std::string& name)
    {
        std::size_t count = 0;
        for (const RecordedRequest& request : platform.requests())
            if (request.method == "POST" && request.target == "/api/sync/check" &&
                request.body.find("\"name\":\"" + name + "\"") != std::string::npos)
                ++count;
        return count;
    }
};

TEST_F(LockedUpload, RefusedUploadIsNotSentAgainAtOnceAndTheEditArrivesAfterTheUnlock)
{
    remote_file("report.txt", "report v1");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    ruvedtest::NodeLock lock;
    lock.owner_id = other_author;
    lock.owner = "Bob Durand";
    ASSERT_TRUE(platform.tree().lock(remote_id("report.txt"), lock, other_author));
    ASSERT_TRUE(wait_idle());
    const std::size_t before = upload_checks("report.txt");

    local_file("report.txt", "report edited under the lock");
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(remote().at("report.txt"), md5_hex("report v1")) << "the lock holds";
    // One refused try; the next waits a minute, and the saves the watcher
    // reports meanwhile join it (a second try only when the wait for
    // idleness outlasts that minute), where ten came at once before.
    const std::size_t refused = upload_checks("report.txt") - before;
    EXPECT_GE(refused, 1u);
    EXPECT_LE(refused, 2u) << log_tail();

    ASSERT_TRUE(platform.tree().unlock(remote_id("report.txt"), other_author));
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(remote().at("report.txt"), md5_hex("report edited under the lock"));
    EXPECT_EQ(file_md5(local("report.txt")), md5_hex("report edited under the lock"));
    EXPECT_TRUE(converged()) << log_tail();
}

// Saves of the file while its refused upload waits for the lock to go (a
// save reaching the disk in steps is reported once a step too): the first
// meets the lock, the later ones join its wait instead of each meeting it.
TEST_F(LockedUpload, SavesWhileTheUploadWaitsForTheLockMeetItOnce)
{
    remote_file("report.txt", "report v1");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    ruvedtest::NodeLock lock;
    lock.owner_id = other_author;
    lock.owner = "Bob Durand";
    ASSERT_TRUE(platform.tree().lock(remote_id("report.txt"), lock, other_author));
    ASSERT_TRUE(wait_idle());
    const std::size_t before = upload_checks("report.txt");

    local_file("report.txt", "report edited once");
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(upload_checks("report.txt") - before, 1u);
    local_file("report.txt", "report edited twice");
    local_file("report.txt", "report edited three times");
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(upload_checks("report.txt") - before, 1u) << log_tail();

    ASSERT_TRUE(platform.tree().unlock(remote_id("report.txt"), other_author));
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(remote().at("report.txt"), md5_hex("report edited three times"));
    EXPECT_TRUE(converged()) << log_tail();
}

} // namespace

} // namespace RUVED_UNITY_ID
