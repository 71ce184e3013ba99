// Badges of queued paths, their reset once the engine is idle, the hidden
// event counter, the watcher's rescan and the dormant coherence scan.
#include "engine/BackgroundSyncThread.h"
#include "engine/cache_comparison_service.h"
#include "model/folders_manager.h"
#include "model/state_manager.h"
#include "model/state_services.h"
#include "storage/statestore.h"
#include "tests/engine/engine_fixture.h"

#include <QDir>

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

// Decides a folder's sync type from its path alone, so the badge a reset gives can be predicted: a
// path ending in "/placeholder" is PlaceHolder, another path is Full, and a lookup by number is
// Full whatever the number.
class FixedSyncTypes : public folder_sync_type_reader
{
public:
    int getFolderSyncType(int, long long) override { return FolderInfoCustom::Full; }
    int getFolderSyncType(int, const QString& path) override
    {
        return path.endsWith("/placeholder") ? FolderInfoCustom::PlaceHolder : FolderInfoCustom::Full;
    }
};

// Gives the tests task 1 rooted at dir, with the folders full and placeholder and the file
// file.txt on disk. The reader slot, the state store slot and the state manager are shared beyond
// one test, so what SetUp puts there TearDown takes away again.
class Overlays : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        dir = home.home() + "/task1";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir + "/full")));
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir + "/placeholder")));
        ruvedtest::write_file(dir + "/file.txt", "f");
        // The badges' database writes go through the states cache.
        install_database_state_store();
        state_manager::get_instance()->register_task(1, dir);
        // The reader in place has to be fetched before the next line replaces it; TearDown
        // installs it again.
        previousReader = folder_sync_type_reader_slot().get();
        folder_sync_type_reader_slot().install(std::make_shared<FixedSyncTypes>());
    }
    void TearDown() override
    {
        folder_sync_type_reader_slot().install(previousReader);
        // The manager is disposed of while the store is still installed, and the base fixture is
        // torn down last, in the reverse of the order in SetUp.
        state_manager::dispose();
        path_state_store_slot().install(nullptr);
        EngineTest::TearDown();
    }

    // Reads back the badge of a path of task 1. NotComputed and Unset are what the caller sees if
    // getState leaves its arguments alone, and the lock is handed over when a pointer is given.
    FileStatus::FileStatus state(const std::string& path, LockType::LockType* lock = nullptr)
    {
        FileStatus::FileStatus s = FileStatus::NotComputed;
        LockType::LockType l = LockType::Unset;
        state_manager::get_instance()->getState(1, path, s, l);
        if (lock != nullptr)
            *lock = l;
        return s;
    }

    std::string dir;
    std::shared_ptr<folder_sync_type_reader> previousReader;
};

} // namespace

TEST_F(Overlays, QueuedLocalPathsShowSynchronizingWithSlashes)
{
    EventManager& m = make_manager();
    LocalEventEntity e(LocalEventEntity::Watcher);
    e.setTaskId(1);
    e.setEventType(LocalEventEntity::Add);
    // The path is queued with a backslash before new.txt and its badge is looked up with a slash,
    // so the test passes only if both spellings lead to one entry. The file is never written to
    // disk: the badge comes from the queued event.
    e.setSourcePath(dir + "/full\\new.txt");
    m.addLocalEvent(e);
    m.parseOverlays();
    EXPECT_EQ(state(dir + "/full/new.txt"), FileStatus::Synchronizing);
    EXPECT_TRUE(logged("[DBG] Parsing des overlays impactes par les evenements termine"));
}

TEST_F(Overlays, StaleSynchronizingBadgesGoBackAndKeepTheirLock)
{
    EventManager& m = make_manager();
    state_manager* states = state_manager::get_instance();
    // The lock is set together with the badge because the reset must change one and leave the
    // other: Synchronizing becomes Ok while LockedByMe stays.
    states->set_state(1, dir + "/file.txt", FileStatus::Synchronizing, LockType::LockedByMe, false);
    states->set_state(1, dir + "/full", FileStatus::Synchronizing, false);
    states->set_state(1, dir + "/placeholder", FileStatus::Synchronizing, false);
    // No such file was created, so this covers a badge whose path is missing from the disk; it is
    // expected to end as Ok, like an existing file.
    states->set_state(1, dir + "/gone.txt", FileStatus::Synchronizing, false);
    // Badge writes reach the database through a cache, so they are flushed before the table is
    // queried, here and again after the reset. The check asks for at least four rows, one for each
    // path set above, and tolerates others.
    states->flush_database_writes();
    ASSERT_GE(db->getPathWithState(FileStatus::Synchronizing).size(), 4u);

    m.resetOverlays();
    LockType::LockType lock = LockType::Unset;
    EXPECT_EQ(state(dir + "/file.txt", &lock), FileStatus::Ok);
    EXPECT_EQ(lock, LockType::LockedByMe);
    EXPECT_EQ(state(dir + "/gone.txt"), FileStatus::Ok);
    // The sync type decides between the two folders: PlaceHolder gives Online, Full gives Ok.
    EXPECT_EQ(state(dir + "/placeholder"), FileStatus::Online);
    EXPECT_EQ(state(dir + "/full"), FileStatus::Ok);
    EXPECT_FALSE(m.getOverlaysToReset());
    states->flush_database_writes();
    // rfind with position 0 tests for a prefix: it gives npos unless the path starts with dir.
    // Rows outside the task folder may therefore remain, but none below it may still be
    // Synchronizing.
    for (const std::string& path : db->getPathWithState(FileStatus::Synchronizing))
        EXPECT_EQ(path.rfind(dir, 0), std::string::npos) << path;
}

TEST_F(Overlays, RemoteWorkInsideAFolderAndTheHiddenCounter)
{
    EventManager& m = make_manager();
    EXPECT_FALSE(m.hasRemoteEventImpactingOverlays(77));
    RemoteEventEntity e(RemoteEventEntity::Generated);
    e.setEventType(RemoteEventEntity::AddFile);
    e.setParentId(77);
    m.addNewSyncEvent(e);
    EXPECT_TRUE(m.hasRemoteEventImpactingOverlays(77));
    // The status is set on the queued event itself, through the shared pointer. That is enough for
    // folder 77 to count as free again, without the test taking the event out of the list.
    m.newSyncRemoteEvents().front()->setStatus(true);
    EXPECT_FALSE(m.hasRemoteEventImpactingOverlays(77));

    // The counter stops at zero instead of going negative: 0 less 1 gives 0, 2 less 5 gives 0, and
    // 3 less 1 gives 2. The 3 added last also shows that no debt is carried over from the earlier
    // removals.
    m.removeHiddenEvent(1);
    EXPECT_EQ(m.getHiddenEvent(), 0);
    m.addHiddenEvent(2);
    m.removeHiddenEvent(5);
    EXPECT_EQ(m.getHiddenEvent(), 0);
    m.addHiddenEvent(3);
    m.removeHiddenEvent(1);
    EXPECT_EQ(m.getHiddenEvent(), 2);
}

TEST_F(Overlays, WatcherRescanQueuesTheFolderDifferences)
{
    EventManager& m = make_manager();
    // The cached tree knows full/old.txt, while the disk holds full/new.txt, so the folder differs
    // from its cache by one path in each direction.
    auto root = std::make_unique<FolderInfoCustom>();
    root->id = -1;
    FolderInfoCustom* full = ruvedtest::add_folder(root.get(), "full", 5);
    ruvedtest::add_file(full, "old.txt", 6);
    folders_manager::get_instance()->add_manager(1, dir, std::move(root), nullptr);
    ruvedtest::write_file(dir + "/full/new.txt", "n");

    // The folder is compared with the tree registered for task 1, so that tree and the new file
    // must both be in place before this call.
    rescan_folder_with_cache(1, dir + "/full", &m);
    // Outside the task folder nothing is read.
    rescan_folder_with_cache(1, home.home(), &m);
    std::vector<std::string> queued;
    for (const local_ptr& e : m.localEvents())
        queued.push_back(std::to_string(e->getEventType()) + " " + e->getSourcePath().substr(dir.size()));
    // The leading number is the event type: 0 goes with the path found only on disk, 2 with the
    // path found only in the tree. The whole list is compared, so an extra event from the second
    // rescan would fail here too.
    EXPECT_EQ(queued, (std::vector<std::string>{"0 /full/new.txt", "2 /full/old.txt"}));
    // The tree was registered with a shared manager and TearDown does not remove it, so the test
    // does so itself.
    folders_manager::get_instance()->remove_manager(1);
}

TEST_F(Overlays, DormantScanKeepsItsSettersAndStopsOnAnUnsyncedTask)
{
    EventManager& m = make_manager();
    BackgroundSyncThread scan(QString::fromStdString(dir), 2, "restart", nullptr, &m);
    EXPECT_EQ(scan.restartPath(), "restart");
    scan.resetRestartPath();
    EXPECT_TRUE(scan.restartPath().isEmpty());
    scan.setMoveToPath("a\\b\\c");
    EXPECT_EQ(scan.moveToPath(), "a/b/c");
    // Task 2 was never synchronised: the run ends at once, nothing queued.
    scan.start();
    // The wait is bounded at 20 seconds, so a scan that never ends fails the test instead of
    // hanging it. The queue is read after the thread has finished.
    ASSERT_TRUE(scan.wait(20000));
    EXPECT_EQ(m.getRemoteEventListSize(), 0);
    // With the engine idle, no queued event concerns the folder.
    EXPECT_TRUE(scan.pauseBackgroundSync(dir + "/full", 5));

    LocalEventEntity e(LocalEventEntity::Watcher);
    e.setTaskId(1);
    e.setSourcePath(dir + "/full");
    m.addLocalEvent(e);
    // An event on a folder also counts for what lies below it: the one queued for full is found
    // when asking about full/deeper, but not for the sibling other.
    EXPECT_TRUE(m.hasLocalEventInFolder(dir + "/full/deeper"));
    EXPECT_FALSE(m.hasLocalEventInFolder(dir + "/other"));
}

} // namespace RUVED_UNITY_ID
