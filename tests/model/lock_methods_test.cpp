/*
 * Checks how lock_methods carries the platform's file locks over to the local side. generate_locks
 * works from the lock records in a remote tree, generate_locks2 asks the platform for them folder
 * by folder, and filter_lock_events rewrites a list of raw events. The results are read back from
 * the lock registry, the state manager, the permission bits on disk and the events queued on a
 * recording engine. Trees are built by hand and the platform is a double that notes its calls. The
 * registry and the state manager are singletons, so the fixture sets them up and disposes of them
 * around each test.
 */
#include "model/lock_methods.h"

#include "MiscClasses/protection_scope.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/brindlecovelocks.h"
#include "model/rawevents.h"
#include "model/state_manager.h"
#include "tests/MiscClasses/gfs_test_support.h"
#include "tests/support/case_name.h"
#include "tests/support/file_mode.h"
#include "tests/support/recording_sync_engine.h"
#include "tests/support/temp_env.h"
#include "tests/support/tree_platform_double.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace RUVED_UNITY_ID {

using ruvedtest::mode_of;

namespace {

// The user's own id as text, passed to the lock functions and used as the owner of some locks. A
// lock with another owner, such as "777", belongs to somebody else.
const std::string me = "501";

// Sets the parent pointer and the parent id together and appends the node to the parent, so a tree
// can be walked either way. The parent must not be null, and its id must be set before children
// are added, since it is copied here.
FolderInfoCustom* add_folder(FolderInfoCustom* parent, long long id, const std::string& name,
                             QFlags<FolderInfoCustom::SyncType> type = FolderInfoCustom::Full)
{
    auto* folder = new FolderInfoCustom();
    folder->id = id;
    folder->parent_id = parent->id;
    folder->name = name;
    folder->parent = parent;
    folder->sync_type = type;
    parent->folders.push_back(folder);
    return folder;
}

// An empty owner leaves the file without a new lock record. Otherwise a record is allocated and
// hung on the file, and the tests check whether generate_locks takes it away again.
FileInfoCustom* add_file(FolderInfoCustom* parent, long long id, const std::string& name,
                         const std::string& lock_owner = std::string())
{
    auto* file = new FileInfoCustom();
    file->id = id;
    file->parent_id = parent->id;
    file->name = name;
    file->parent = parent;
    if (!lock_owner.empty())
        file->lock = new FileLockRecord{lock_owner, "Owner " + lock_owner, false, true};
    parent->files.push_back(file);
    return file;
}

// The root has the id -1, the value the one-way test uses to prepare locks for it. The caller owns
// the returned node, and with it the start of the tree.
std::unique_ptr<FolderInfoCustom> make_root(QFlags<FolderInfoCustom::SyncType> type = FolderInfoCustom::Full)
{
    auto root = std::make_unique<FolderInfoCustom>();
    root->id = -1;
    root->name = "root";
    root->sync_type = type;
    return root;
}

class LockGeneration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The task folder is a subfolder of the temporary directory. It has to exist before it is
        // made known to the state manager and the protection scope, both under task number 1,
        // which the tests then pass on.
        base = dir.child("task");
        ASSERT_EQ(0, mkdir(base.c_str(), 0755));
        brindlecovelocks::get_instance()->set_lock_type(false);
        state_manager::get_instance()->register_task(1, base);
        protection_scope::add_task_folder(1, base);
    }
    void TearDown() override
    {
        protection_scope::clear();
        state_manager::dispose();
        brindlecovelocks::dispose();
    }

    // Makes the parent folders as needed and returns the full path. The mode is set explicitly,
    // because the umask could otherwise give the file something other than the 0644 that later
    // checks compare with.
    std::string disk_file(const std::string& relative)
    {
        const std::string path = base + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ruvedtest::write_file(path, "content");
        EXPECT_EQ(0, chmod(path.c_str(), 0644));
        return path;
    }

    // getState answers through its last two arguments. They start as None and NoLock, so a path
    // for which it fills in nothing reads as unlocked.
    LockType::LockType lock_state(const std::string& path)
    {
        FileStatus::FileStatus state = FileStatus::None;
        LockType::LockType lock = LockType::NoLock;
        state_manager::get_instance()->getState(1, path, state, lock);
        return lock;
    }

    bool registered(const std::string& path)
    {
        return brindlecovelocks::get_instance()->get_lock_info(path) != LockType::NoLock;
    }

    ruvedtest::TempDir dir;
    std::string base;
    // Collects the events queued during a test, so that a test can check their number and content,
    // or that there are none.
    ruvedtest::ScopedSyncEngine engine;
};

TEST_F(LockGeneration, FirstSyncLocksTheFilesPresentLocallyAndDropsTheRemoteRecords)
{
    const std::string other = disk_file("a/other.txt");
    const std::string mine = disk_file("a/mine.txt");
    auto local = make_root();
    // The local tree has two of the three files in "a" and no folder "b". These gaps are what the
    // checks on missing.txt and deep.txt rely on.
    FolderInfoCustom* local_a = add_folder(local.get(), 10, "a");
    add_file(local_a, 100, "other.txt");
    add_file(local_a, 101, "mine.txt");

    auto remote = make_root();
    FolderInfoCustom* remote_a = add_folder(remote.get(), 10, "a");
    FileInfoCustom* r_other = add_file(remote_a, 100, "other.txt", "777");
    FileInfoCustom* r_mine = add_file(remote_a, 101, "mine.txt", me);
    // Locked on the platform but absent locally. Nothing may be registered for it, yet its record
    // is dropped like those of its two neighbours.
    FileInfoCustom* r_missing = add_file(remote_a, 102, "missing.txt", "777");
    FolderInfoCustom* remote_b = add_folder(remote.get(), 20, "b");
    FileInfoCustom* r_unvisited = add_file(remote_b, 200, "deep.txt", "777");

    lock_methods::generate_locks(1, local.get(), remote.get(), syncmode::TwoWays, base, me, true);

    EXPECT_TRUE(registered(other));
    EXPECT_EQ(LockType::LockedBySomeoneElse, lock_state(other));
    // 0222 picks out the write bits of owner, group and others, so a result of 0 means that nobody
    // may write. The own file below keeps its full 0644.
    EXPECT_EQ(0u, mode_of(other) & 0222) << "locked by somebody else: protected";
    EXPECT_TRUE(registered(mine));
    EXPECT_EQ(LockType::LockedByMe, lock_state(mine));
    EXPECT_EQ(0644u, mode_of(mine) & 0777) << "own lock: the file stays writable";
    EXPECT_FALSE(registered(base + "/a/missing.txt"));
    EXPECT_EQ(nullptr, r_other->lock);
    EXPECT_EQ(nullptr, r_mine->lock);
    EXPECT_EQ(nullptr, r_missing->lock);
    EXPECT_NE(nullptr, r_unvisited->lock) << "a remote folder without local counterpart is not visited";
    EXPECT_TRUE(engine->events().empty()) << "the first synchronisation queues no event";
    // Only the file locked by somebody else was protected, and it is released here before the
    // fixture takes everything down.
    brindlecovelocks::get_instance()->unlock(other);
}

// The file is reached as linked/f.txt inside the task, but really lies in another directory.
// Without a check on the real place, the lock of user 777 would take the write permission from a
// file that isn't part of the task.
TEST_F(LockGeneration, AFolderLinkedOutsideTheTaskCarriesNoLock)
{
    ruvedtest::TempDir elsewhere;
    const std::string target = elsewhere.child("f.txt");
    ruvedtest::write_file(target, "theirs");
    ASSERT_EQ(0, chmod(target.c_str(), 0644));
    ASSERT_EQ(0, symlink(elsewhere.path().c_str(), (base + "/linked").c_str()));
    auto local = make_root();
    add_file(add_folder(local.get(), 10, "linked"), 100, "f.txt");
    auto remote = make_root();
    add_file(add_folder(remote.get(), 10, "linked"), 100, "f.txt", "777");

    lock_methods::generate_locks(1, local.get(), remote.get(), syncmode::TwoWays, base, me, true);

    // Checked on the target itself, since the protection would go through the link and change the
    // mode there.
    EXPECT_EQ(0644u, mode_of(target) & 0777);
    EXPECT_FALSE(registered(base + "/linked/f.txt"));
    EXPECT_EQ(LockType::NoLock, lock_state(base + "/linked/f.txt"));
}

// The local name has its first accent decomposed and the second composed, the remote name has both
// composed. Compared byte by byte the two would never meet and the lock would be lost. The
// registration is looked up by the path as it is on disk.
TEST_F(LockGeneration, FirstSyncMatchesADecomposedLocalName)
{
    const std::string nfd = "e\xcc\x81t\xc3\xa9.txt"; // local: e + combining acute
    const std::string nfc = "\xc3\xa9t\xc3\xa9.txt";
    const std::string path = disk_file(nfd);
    auto local = make_root();
    add_file(local.get(), 100, nfd);
    auto remote = make_root();
    add_file(remote.get(), 100, nfc, me);

    lock_methods::generate_locks(1, local.get(), remote.get(), syncmode::TwoWays, base, me, true);

    EXPECT_TRUE(registered(path));
}

struct one_way_case
{
    std::string name;
    syncmode::syncmode mode;
};

class LockGenerationOneWay : public LockGeneration, public ::testing::WithParamInterface<one_way_case>
{
};

// In either one-way mode no lock is taken over, in the first synchronisation or later. The records
// in the remote tree are dropped all the same, so the tree ends up as it does in two-way mode.
TEST_P(LockGenerationOneWay, RecordsNothingButStillDropsTheRemoteRecords)
{
    const std::string path = disk_file("x.txt");
    auto local = make_root();
    add_file(local.get(), 100, "x.txt");
    auto remote = make_root();
    FileInfoCustom* r_x = add_file(remote.get(), 100, "x.txt", "777");

    lock_methods::generate_locks(1, local.get(), remote.get(), GetParam().mode, base, me, true);

    EXPECT_FALSE(registered(path));
    EXPECT_EQ(nullptr, r_x->lock);

    ruvedtest::TreePlatformDouble api;
    // File 100 is in the tree and 555 is not, so in two-way mode the first would be a candidate
    // for a registration and the second for a queued event. Neither happens, and the empty call
    // list shows that the platform isn't even asked.
    api.add_lock(-1, {100, "777", "Owner", -1});
    api.add_lock(-1, {555, "777", "Owner", -1});
    lock_methods::generate_locks2(api, 1, remote.get(), GetParam().mode, base, me, true);
    EXPECT_FALSE(registered(path));
    EXPECT_TRUE(api.calls().empty());
    EXPECT_TRUE(engine->events().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, LockGenerationOneWay,
                         ::testing::Values(one_way_case{"FromServer", syncmode::OneWayFromServer},
                                           one_way_case{"FromClient", syncmode::OneWayFromClient}),
                         ruvedtest::CaseName());

// The state at a later start: the tree is already known, and the locks come from the platform
// double instead of from records in the tree. Two locked files are on disk, and two more are known
// to the platform only.
class LaterStart : public LockGeneration
{
protected:
    // root (Partial) / p (Partial) / f (Full) with two files; root also
    // holds a PlaceHolder and a NoSync folder.
    void SetUp() override
    {
        // Has to come first, because disk_file builds its paths from the base folder that is set
        // there.
        LockGeneration::SetUp();
        other = disk_file("p/f/other.txt");
        mine = disk_file("p/f/mine.txt");
        remote = make_root(FolderInfoCustom::Partial);
        FolderInfoCustom* p = add_folder(remote.get(), 10, "p", FolderInfoCustom::Partial);
        // Carries a second flag next to Full. The folder must still count as full, so the type has
        // to be tested for the flag and not for equality.
        FolderInfoCustom* f = add_folder(p, 11, "f", FolderInfoCustom::Full | FolderInfoCustom::Virtual);
        add_file(f, 100, "other.txt");
        add_file(f, 101, "mine.txt");
        add_folder(remote.get(), 20, "ph", FolderInfoCustom::PlaceHolder);
        add_folder(remote.get(), 30, "ns", FolderInfoCustom::NoSync);
        // The first argument is the folder being asked about, and the braces hold the file id, the
        // owner's id and name, and the parent id. Files 100 and 101 are in the tree.
        api.add_lock(11, {100, "777", "Owner", 11});
        api.add_lock(11, {101, me, "Me", 11});
        // 300 and 301 have no node in the tree. The parent of 300 is given as 12, not the 11 that
        // is asked, which shows where the parent in the event is taken from; 301 has no parent at
        // all.
        api.add_lock(11, {300, "777", "Owner", 12});
        api.add_lock(11, {301, "777", "Owner", std::nullopt});
        // Prepared for folders that must not be asked. If they were, the calls would show up next
        // to "locks:11".
        api.add_lock(20, {400, "777", "Owner", 20});
        api.add_lock(30, {500, "777", "Owner", 30});
    }

    std::unique_ptr<FolderInfoCustom> remote;
    ruvedtest::TreePlatformDouble api;
    std::string other;
    std::string mine;
};

TEST_F(LaterStart, AsksOncePerFullFolderReachedThroughPartialOnes)
{
    lock_methods::generate_locks2(api, 1, remote.get(), syncmode::TwoWays, base, me, true);

    // The partial folders, root and p, are walked through but not asked about, and the placeholder
    // and unsynchronised folders are left alone. A single request remains, for folder 11.
    EXPECT_EQ(std::vector<std::string>{"locks:11"}, api.calls());
    EXPECT_TRUE(registered(other));
    EXPECT_EQ(LockType::LockedBySomeoneElse, lock_state(other));
    EXPECT_EQ(0u, mode_of(other) & 0222);
    EXPECT_TRUE(registered(mine));
    EXPECT_EQ(LockType::LockedByMe, lock_state(mine));
    EXPECT_EQ(0644u, mode_of(mine) & 0777);
    brindlecovelocks::get_instance()->unlock(other);
}

// Files 100 and 101 are found in the tree and get a registration, so they cause no event. 300 and
// 301 can't be locked on disk yet, and an event is queued for each, in the order the platform
// lists them.
TEST_F(LaterStart, OneLockEventPerLockedFileNotYetDownloaded)
{
    lock_methods::generate_locks2(api, 1, remote.get(), syncmode::TwoWays, base, me, true);

    const auto events = engine->events();
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(RemoteEventEntity::Lock, events[0].type);
    EXPECT_EQ(1, events[0].task);
    EXPECT_EQ(300, events[0].target);
    // Comes from the lock's own entry, not from folder 11, whose locks were asked for.
    EXPECT_EQ(12, events[0].parent);
    EXPECT_FALSE(events[0].checked) << "queued without looking for duplicates";
    EXPECT_EQ(RemoteEventEntity::Lock, events[1].type);
    EXPECT_EQ(301, events[1].target);
    EXPECT_EQ(0, events[1].parent) << "no parent id when the platform's node has none";
    brindlecovelocks::get_instance()->unlock(other);
}

TEST_F(LaterStart, SecondCallLogsEveryLockAlreadyRecordedAndQueuesTheEventsAgain)
{
    // The capture starts before the first call, so the text holds the output of both. The "Cannot
    // lock" lines come from the second one, which finds both paths already registered.
    gfstest::LogCapture log;
    lock_methods::generate_locks2(api, 1, remote.get(), syncmode::TwoWays, base, me, true);
    lock_methods::generate_locks2(api, 1, remote.get(), syncmode::TwoWays, base, me, true);

    const std::string text = log.text();
    EXPECT_NE(std::string::npos, text.find("[DBG] Cannot lock file : " + other));
    EXPECT_NE(std::string::npos, text.find("[DBG] Cannot lock file : " + mine));
    EXPECT_NE(std::string::npos, text.find("[DBG] Generation d'un lock d'un fichier a telecharger fiid=300"));
    // Two events for files not yet downloaded, queued by each of the two calls. Nothing holds the
    // repeated ones back.
    EXPECT_EQ(4u, engine->events_of_type(RemoteEventEntity::Lock).size());
    brindlecovelocks::get_instance()->unlock(other);
}

// A null tree ends the call before the platform is asked. One log line is all that remains of it.
TEST_F(LockGeneration, LaterStartWithoutTreeLogsAndStops)
{
    gfstest::LogCapture log;
    ruvedtest::TreePlatformDouble api;
    lock_methods::generate_locks2(api, 1, nullptr, syncmode::TwoWays, base, me, true);
    EXPECT_NE(std::string::npos, log.text().find("[API] generate_lock2 : folder_to_lock is null"));
    EXPECT_TRUE(api.calls().empty());
}

// The event id is made from the target, so target 2 has the event id 902, and a test can tell from
// the id which event another one was made from. The caller owns the event and frees it with
// free_all once the filter is done.
rawremoteevent* raw(int type, std::int64_t target)
{
    auto* event = new rawremoteevent();
    event->type = type;
    event->target_id = target;
    event->event_id = 900 + static_cast<std::uint64_t>(target);
    event->task_id = 1;
    event->author = "someone";
    return event;
}

// Deletes through the base pointer, which requires raweventbase to have a virtual destructor. The
// list is emptied so that no dangling pointers stay in it.
void free_all(std::list<raweventbase*>& events)
{
    for (raweventbase* e : events)
        delete e;
    events.clear();
}

TEST(LockEventFilter, DropsLocksAndTurnsKnownUnlocksIntoFileCreations)
{
    ruvedtest::TreePlatformDouble api;
    // Answers for the parent lookup: file 2 gets code 0 and parent 77, file 3 gets code 2 and no
    // parent. Nothing is prepared for file 5.
    api.set_parent(2, {0, 77});
    api.set_parent(3, {2, 0});
    std::list<raweventbase*> events{
        raw(raweventtype::locked_remote_file, 1), raw(raweventtype::unlocked_remote_file, 2),
        raw(raweventtype::unlocked_remote_file, 3), raw(raweventtype::created_remote_file, 4),
        raw(raweventtype::unlocked_remote_file, 5)};

    ASSERT_TRUE(lock_methods::filter_lock_events(&events, api));

    // Of five events two remain. The lock on 1 goes, the unlock of 2 becomes a creation, the
    // unlocks of 3 and 5 go for want of a parent, and the creation of 4 is left as it is.
    ASSERT_EQ(2u, events.size());
    auto* kept = static_cast<rawremoteevent*>(events.front());
    EXPECT_EQ(4, kept->target_id);
    // The new event stands at the end, after 4, although the unlock it replaces came before it.
    // The order of the list isn't kept for converted events.
    auto* made = static_cast<rawremoteevent*>(events.back());
    EXPECT_EQ(raweventtype::created_remote_file, made->type);
    EXPECT_EQ(2, made->target_id);
    // The parent comes from the platform's answer. The event id (900 + 2), author and task are
    // carried over from the unlock event.
    EXPECT_EQ(77, made->parent_id);
    EXPECT_EQ(902u, made->event_id);
    EXPECT_EQ("someone", made->author);
    EXPECT_EQ(1, made->task_id);
    free_all(events);
}

TEST(LockEventFilter, NoUsableAnswerStopsAndLeavesTheRest)
{
    ruvedtest::TreePlatformDouble api;
    // Code 11 is treated differently from the code 2 used above: it doesn't drop the event but
    // ends the whole run with false.
    api.set_parent(2, {11, 0});
    std::list<raweventbase*> events{raw(raweventtype::locked_remote_file, 1),
                                    raw(raweventtype::unlocked_remote_file, 2),
                                    raw(raweventtype::locked_remote_file, 3)};

    EXPECT_FALSE(lock_methods::filter_lock_events(&events, api));
    // Event 1 was handled before the failure and is gone. Event 2, whose lookup failed, stays in
    // front, and the lock on 3 was not reached. The caller still owns both and can start again
    // from the same list.
    ASSERT_EQ(2u, events.size()) << "the first lock was dropped, the rest stays";
    EXPECT_EQ(raweventtype::unlocked_remote_file, events.front()->get_type());
    free_all(events);
    // A missing list is reported as a failure too, not as an empty success.
    EXPECT_FALSE(lock_methods::filter_lock_events(nullptr, api));
}

} // namespace

} // namespace RUVED_UNITY_ID
