// Uploads carried out by a pool worker against the fake platform: the block
// upload's small body, the badge, both trees, the busy-path registry, and
// what each refusal of the platform leaves behind.
#include "MiscClasses/threadinterruptions.h"
#include "model/folders_manager.h"
#include "tests/engine/workers/worker_fixture.h"

#include <future>

namespace workertest {
namespace RUVED_UNITY_ID {
namespace {

// The insert moves everything behind offset 7 MiB + 321 by three bytes. A comparison of blocks at
// equal offsets would find the whole rest of the file changed, so the small body below needs
// blocks to be recognised at their new places.
TEST_F(WorkerTest, ThreeByteInsertIntoALargeFileTravelsSmallAndUpdatesBothSides)
{
    const std::string old = random_content(20 * MiB, 1);
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "big.bin", old, account.id);
    // The record carries the hash of the old content, which is also what the platform holds, so
    // just the local side has changed.
    start_task({{"big.bin", id, md5_text(old)}});
    std::string now = old;
    now.insert(7 * MiB + 321, "xyz");
    const std::string path = local("big.bin", now);

    FileTransferThread worker;
    ASSERT_TRUE(worker.setLocalEvent(upload_event(path)));
    EXPECT_TRUE(run(worker));
    EXPECT_FALSE(worker.isDownloadThread());
    EXPECT_TRUE(worker.currentlyRunning()); // until the coordinator cleans it

    // Compared inside EXPECT_TRUE so that a failure prints the message and not two strings of 20
    // MiB.
    EXPECT_TRUE(platform.tree().content(id) == now) << "the platform's file differs from the local one";
    const std::vector<std::size_t> bodies = upload_bodies();
    // An assertion that ends the test, since bodies[0] on an empty list would be out of range.
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_LT(bodies[0], 300u * 1000u);
    EXPECT_EQ(badge(path), FileStatus::Ok);
    // The upload has to bring the local and the remote tree to the same new hash and size.
    for (const bool remote : {false, true}) {
        const std::unique_ptr<FileInfoCustom> node =
            folders_manager::get_instance()->get_file_info(block_task, path, remote);
        ASSERT_NE(node, nullptr) << (remote ? "remote" : "local") << " tree";
        EXPECT_EQ(node->hash, md5_text(now));
        EXPECT_EQ(node->size, now.size());
    }
    EXPECT_TRUE(free_path(path));
    worker.cleanEvent();
    EXPECT_FALSE(worker.currentlyRunning());
    EXPECT_TRUE(worker.getLocalEvent().isNull());
}

TEST_F(WorkerTest, BusyPathFailsAtOnceWithTheOfflineBadge)
{
    start_task();
    const std::string path = local("held.bin", random_content(1000, 2));
    // A download of the folder holds the path's parent.
    ASSERT_TRUE(internal_locks::get_instance()->lock(base, internal_locks::download));
    // The lock is on the parent, not on the file, so this run also shows that a held folder covers
    // the paths below it.
    FileTransferThread worker;
    worker.setLocalEvent(upload_event(path));
    EXPECT_FALSE(run(worker));
    // Released before the last check, so that free_path sees only what the worker itself may have
    // left.
    internal_locks::get_instance()->unlock(base);
    EXPECT_EQ(badge(path), FileStatus::Offline);
    // The worker gives up on the path before it asks the platform for an upload check.
    EXPECT_EQ(checks(), 0u);
    EXPECT_TRUE(free_path(path));
}

TEST_F(WorkerTest, ForcedUploadSendsTheWholeFile)
{
    start_task();
    const std::string content = random_content(5000, 3);
    const std::string path = local("forced.bin", content);
    FileTransferThread worker;
    worker.setLocalEvent(upload_event(path, LocalEventEntity::ForceAdd));
    EXPECT_TRUE(run(worker));
    // One PUT and no check: a forced upload skips the comparison and sends the content directly.
    EXPECT_EQ(requests_to_prefix("PUT", "/api/file/"), 1u);
    EXPECT_EQ(checks(), 0u);
    EXPECT_EQ(badge(path), 0); // the forced path leaves the badge alone
    EXPECT_TRUE(free_path(path));
}

TEST_F(WorkerTest, FailedForcedUploadIsReportedForARetry)
{
    start_task();
    const std::string path = local("forced.bin", random_content(5000, 4));
    // Scripted for every PUT, so that a repeated request inside the worker would fail as well.
    platform.script_always("PUT", "/api/file/{id}/upload", FaultStep::answer(500));
    FileTransferThread worker;
    const QSharedPointer<LocalEventEntity> event = upload_event(path, LocalEventEntity::ForceAdd);
    worker.setLocalEvent(event);
    EXPECT_FALSE(run(worker));
    // Still valid and not marked as handled, which lets the same event be tried again.
    EXPECT_TRUE(event->isValidEvent());
    EXPECT_FALSE(event->getStatus());
    EXPECT_TRUE(free_path(path));
}

// A refusal of the platform, the table row it lands on, and what is left.
struct RefusalCase
{
    std::string name;
    int status; // answer of the upload check
    // True when the event ends marked as handled and no longer valid; false when it stays valid
    // and open for another attempt.
    bool dropped;
    int badge;
    std::string error; // the record asked of the registry, "" for none
};
API_CASE_PRINTER(RefusalCase)

class WorkerRefusal : public WorkerTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(WorkerRefusal, LeavesTheBadgeTheEventAndTheRecord)
{
    start_task();
    const std::string content = random_content(100000, 5);
    const std::string path = local("refused.bin", content);
    // With the 507 row, for example, the check is refused, the event stays, the badge turns
    // Offline and one "storage" record is asked for.
    platform.script_statuses("POST", "/api/sync/check", {GetParam().status});
    FileTransferThread worker;
    const QSharedPointer<LocalEventEntity> event = upload_event(path);
    worker.setLocalEvent(event);
    EXPECT_FALSE(run(worker));
    EXPECT_EQ(event->getStatus(), GetParam().dropped);
    EXPECT_EQ(event->isValidEvent(), !GetParam().dropped);
    EXPECT_EQ(badge(path), GetParam().badge);
    const std::vector<error_call> errors = services->errors();
    if (GetParam().error.empty()) {
        EXPECT_TRUE(errors.empty());
    } else {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].kind, GetParam().error);
        EXPECT_EQ(errors[0].path, path);
        EXPECT_EQ(errors[0].task, block_task);
        // The size is compared for the storage record alone; in that row it must be the 100000
        // bytes that found no room.
        if (GetParam().error == "storage") {
            EXPECT_EQ(errors[0].size, content.size());
        }
    }
    EXPECT_TRUE(free_path(path));
}

// 403 and 422 end the event, while 423 and 507 keep it. 423 is the one row that asks for no error
// record.
INSTANTIATE_TEST_SUITE_P(Check, WorkerRefusal,
                         ::testing::Values(RefusalCase{"forbidden", 403, true, FileStatus::Offline, "right"},
                                           RefusalCase{"locked", 423, false, FileStatus::Offline, ""},
                                           RefusalCase{"no_space", 507, false, FileStatus::Offline,
                                                       "storage"},
                                           RefusalCase{"bad_name", 422, true, FileStatus::Offline, "name"}),
                         API_CASE_NAMES);

TEST_F(WorkerTest, ModifiedOnThePlatformFetchesItsVersionBackOnce)
{
    // Three contents are in play: the record knows "base", the platform has moved on to "theirs"
    // and the local file says "mine". Both sides changed, so the upload must not overwrite the
    // platform's version.
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "m.txt", "base", account.id);
    platform.tree().write_file(id, "theirs", account.id);
    start_task({{"m.txt", id, md5_text("base")}});
    const std::string path = local("m.txt", "mine");
    FileTransferThread worker;
    worker.setLocalEvent(upload_event(path));
    EXPECT_FALSE(run(worker));
    const std::vector<RemoteEventEntity> hidden = services->hidden();
    // Exactly one download is queued, for the same file id; a second would fetch the version
    // twice.
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].getTargetId(), static_cast<long long>(id));
    EXPECT_EQ(hidden[0].getEventType(), RemoteEventEntity::AddFile);
    EXPECT_TRUE(hidden[0].getPriority());
    EXPECT_TRUE(hidden[0].getHideEvent());
    EXPECT_TRUE(hidden[0].ignoreConflict());
    EXPECT_FALSE(hidden[0].canDisplayNotification());
    EXPECT_EQ(badge(path), 0);
    EXPECT_TRUE(upload_bodies().empty());
    EXPECT_TRUE(free_path(path));
}

TEST_F(WorkerTest, DeletedOnThePlatformKeepsTheEventAndQueuesNothing)
{
    // The record ties old.txt to id 999999, which this test never adds to the platform's tree.
    start_task({{"old.txt", 999999, md5_text("base")}});
    const std::string path = local("old.txt", "mine");
    FileTransferThread worker;
    const QSharedPointer<LocalEventEntity> event = upload_event(path);
    worker.setLocalEvent(event);
    EXPECT_FALSE(run(worker));
    EXPECT_FALSE(event->getStatus());
    // Unlike the modified file, there is no version on the platform to fetch back.
    EXPECT_TRUE(services->hidden().empty());
    EXPECT_EQ(badge(path), 0);
    EXPECT_TRUE(free_path(path));
}

TEST_F(WorkerTest, DeletedOnThePlatformIsSentAsANewFileOnTheNextAttempt)
{
    start_task({{"old.txt", 999999, md5_text("base")}});
    const std::string path = local("old.txt", "mine");
    // One event serves both attempts, as a retry would use it.
    const QSharedPointer<LocalEventEntity> event = upload_event(path);
    {
        FileTransferThread worker;
        worker.setLocalEvent(event);
        EXPECT_FALSE(run(worker));
    }
    folders_manager* const folders = folders_manager::get_instance();
    // The two lookups differ in the last argument only, which picks the tree. Both must have lost
    // id 999999, or the next attempt would again address a file that is gone.
    EXPECT_EQ(folders->get_path_id(block_task, path, true, false, true), 0) << "forgotten";
    EXPECT_EQ(folders->get_path_id(block_task, path, true, false, false), 0) << "forgotten";
    EXPECT_TRUE(boost::filesystem::exists(path)) << "the local edit stays";

    FileTransferThread again;
    again.setLocalEvent(event);
    EXPECT_TRUE(run(again));
    const std::optional<std::uint64_t> sent = platform.tree().child_named(account.roots.front(), "old.txt");
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(platform.tree().content(*sent), std::optional<std::string>("mine"));
    // The record now names the id the platform gave the new file.
    EXPECT_EQ(folders->get_path_id(block_task, path, true, false, true), static_cast<long long>(*sent));
    EXPECT_EQ(badge(path), FileStatus::Ok);
    EXPECT_TRUE(free_path(path));
}

TEST_F(WorkerTest, InterruptedUploadStopsAndLeavesNoStopRequest)
{
    start_task();
    const std::string path = local("slow.bin", random_content(200000, 6));
    // Two promises fix the order of events: the first tells the test that the check has arrived,
    // the second holds back its answer until the interrupt is posted.
    std::promise<void> reached;
    std::promise<void> release;
    // Shared because the handler captures it by copy, which a plain future does not allow.
    std::shared_future<void> released = release.get_future().share();
    platform.script("POST", "/api/sync/check", {FaultStep::held([&reached, released] {
                        // A promise takes its value once and throws on a second try, so the held
                        // step is scripted for a single request and the rerun below must not meet
                        // it.
                        reached.set_value();
                        released.wait();
                    })});
    FileTransferThread worker;
    const QSharedPointer<LocalEventEntity> event = upload_event(path);
    worker.setLocalEvent(event);
    worker.start();
    ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Posted while the answer is still held, so the stop request is there before the transfer can
    // go on.
    worker.interrupt();
    release.set_value();
    ASSERT_TRUE(worker.wait(120000));
    EXPECT_FALSE(worker.downloadSuccess());
    EXPECT_FALSE(event->getStatus()); // kept for a retry
    EXPECT_EQ(badge(path), 0);
    EXPECT_TRUE(upload_bodies().empty());
    EXPECT_TRUE(free_path(path));

    // The same worker, reused: an interrupt between transfers posts nothing
    // that could stop the next one.
    worker.interrupt();
    // The worker holds one event at a time and refuses a new one until it is cleaned.
    worker.cleanEvent();
    worker.setLocalEvent(upload_event(path));
    EXPECT_TRUE(run(worker));
    EXPECT_EQ(badge(path), FileStatus::Ok);
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace workertest
