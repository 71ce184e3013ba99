// A file edited on the disk while another member holds its platform lock:
// the refused upload is not sent again at once (each try meets the same
// lock), and the edit reaches the platform after the unlock.
#include "tests/scenarios/scenario_fixture.h"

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
    // One refused try; the next waits a minute (the idle wait allows a
    // second one on a slow machine), where ten came at once before.
    const std::size_t refused = upload_checks("report.txt") - before;
    EXPECT_GE(refused, 1u);
    EXPECT_LE(refused, 2u) << log_tail();

    ASSERT_TRUE(platform.tree().unlock(remote_id("report.txt"), other_author));
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(remote().at("report.txt"), md5_hex("report edited under the lock"));
    EXPECT_EQ(file_md5(local("report.txt")), md5_hex("report edited under the lock"));
    EXPECT_TRUE(converged()) << log_tail();
}

} // namespace
