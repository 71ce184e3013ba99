/*
 * Drives state_manager through its public calls and checks the resulting state tree, the rows
 * handed to the store and the paths told to the refresher. The store and the refresher are
 * recording doubles placed in global slots, and time comes from a clock moved by hand, so a write
 * pass happens when a test flushes. The table cases run their setup, drop the rows it caused,
 * apply one action and count the rows of that action alone. The remaining tests cover
 * notification, registration, states computed on first read, the dump and the rule that derives a
 * folder's state from its children.
 */
#include "model/state_manager.h"

#include "model/FolderInfoCustom.h"
#include "tests/support/manual_state_clock.h"
#include "tests/support/state_doubles.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace RUVED_UNITY_ID {

using ruvedtest::ManualStateClock;
using ruvedtest::RecordingRefresher;
using ruvedtest::RecordingStateStore;

namespace {

const std::string T = "/srv/tasks/T";

// Turns the short paths of the tables into full ones. With T as /srv/tasks/T, "" gives the task
// folder itself, "a/f" gives /srv/tasks/T/a/f and "!2/f" gives /srv/tasks/T2/f, which shares the
// prefix but lies outside the task.
std::string at(std::string const& relative)
{
    if (relative.empty())
        return T;
    // "!" joins without a separator: a sibling whose name extends T's.
    if (relative[0] == '!')
        return T + relative.substr(1);
    return T + "/" + relative;
}

// One manager call kept as data, so that a table row can hold it and apply can run it later. Rows
// fill the fields by position, as in op{op::move, "x", Ok, LockType::NoLock, "y"}, so reordering
// them changes what the rows mean. Fields an operation does not use are ignored: the Ok in that
// move is just a filler to reach the destination.
struct op
{
    enum kind
    {
        set,
        lock,
        remove,
        move,
        graft
    } what;
    std::string path;
    FileStatus::FileStatus state = FileStatus::Ok;
    LockType::LockType lock_state = LockType::NoLock;
    std::string to = {};
    bool notify = false;
};

op set(std::string path, FileStatus::FileStatus state)
{
    return op{op::set, std::move(path), state};
}

struct tree_case
{
    const char* name;
    std::vector<op> setup;
    op action;
    // Rows the store must receive for the action alone, without those of the setup.
    std::size_t rows;
    std::vector<std::pair<std::string, FileStatus::FileStatus>> states;
    // Paths for which getState must report failure afterwards, as opposed to nodes that exist with
    // the state None.
    std::vector<std::string> absent;
};

// gtest finds this operator when it prints the parameter of a failing case, which then shows the
// name of the row.
std::ostream& operator<<(std::ostream& out, tree_case const& c)
{
    return out << c.name;
}

// Does not derive from ::testing::Test, so that both the parameterised StateTree and the plain
// StateManagerTest can add it beside their own gtest base without inheriting Test twice.
class StateManagerFixture
{
protected:
    StateManagerFixture()
    {
        path_state_store_slot().install(store);
        told = RecordingRefresher::install();
        manager = std::make_unique<state_manager>(clock);
        manager->register_task(1, T);
    }
    // The manager goes first because its destruction still writes what is queued, and that last
    // pass needs the store. The slots are global, so they are emptied to keep the doubles from
    // reaching the next test.
    ~StateManagerFixture()
    {
        manager.reset();
        path_state_store_slot().install(nullptr);
        explorer_refresher::maker_slot().install(nullptr);
    }

    void apply(op const& o)
    {
        switch (o.what) {
        case op::set:
            manager->set_state(1, at(o.path), o.state, o.notify);
            break;
        case op::lock:
            manager->set_lock_type(1, at(o.path), o.lock_state, o.notify);
            break;
        case op::remove:
            manager->remove_state(1, at(o.path), o.notify);
            break;
        case op::move:
            manager->move_states(1, at(o.path), at(o.to), o.notify);
            break;
        case op::graft: {
            // The parent is Offline while its child is Ok. Deriving the parent from its child
            // would give Ok, so finding Offline afterwards shows that the grafted state was kept.
            path_state tree;
            tree.state = FileStatus::Offline;
            tree.children["f"].state = FileStatus::Ok;
            manager->set_states(1, at(o.path), tree, true, true, o.notify);
            break;
        }
        }
    }
    // Rows the writer handed to the store for what was queued so far.
    std::size_t flushed_rows()
    {
        // The clock stands still in these tests, so the flush is what gets the queued rows
        // written. Taking the batches also empties the record, and the next call counts just what
        // came after this one.
        manager->flush_database_writes();
        return RecordingStateStore::row_count(store->take());
    }
    std::size_t told_count()
    {
        // The log can be filled from the writer's thread, hence the lock for reading its size.
        std::lock_guard<std::mutex> guard(told->mutex);
        return told->told.size();
    }

    std::shared_ptr<RecordingStateStore> store = std::make_shared<RecordingStateStore>();
    std::shared_ptr<RecordingRefresher::log> told;
    std::shared_ptr<ManualStateClock> clock = std::make_shared<ManualStateClock>();
    std::unique_ptr<state_manager> manager;
};

class StateTree : public StateManagerFixture, public ::testing::TestWithParam<tree_case>
{
};

TEST_P(StateTree, GivesTheStatesAndWrites)
{
    const tree_case& c = GetParam();
    for (const op& o : c.setup)
        apply(o);
    // Discards the rows of the setup. Without this, SameStateAgainWritesNothing would count the
    // two rows of its first set, for "a" and the task folder, and not the expected 0.
    flushed_rows();
    apply(c.action);
    EXPECT_EQ(c.rows, flushed_rows());
    for (const auto& expected : c.states)
        EXPECT_TRUE(manager->has_state(1, at(expected.first), expected.second))
            << "'" << expected.first << "' is not " << expected.second << "\n"
            << manager->dump_states();
    for (const std::string& path : c.absent) {
        // The values are placeholders for the output arguments; for an absent path just the
        // returned false counts.
        FileStatus::FileStatus state = FileStatus::None;
        LockType::LockType lock = LockType::NoLock;
        EXPECT_FALSE(manager->getState(1, at(path), state, lock)) << path;
    }
}

using S = FileStatus::FileStatus;
const S Ok = FileStatus::Ok;
const S Sync = FileStatus::Synchronizing;
const S Off = FileStatus::Offline;
// A node can exist with this state: locking a new path creates the node, and its state stays None
// until one is set.
const S NoState = FileStatus::None;

// The row counts follow from which nodes change. A first Ok on a/b/f touches the file, a/b, a and
// the task folder, hence 4. When a/f turns Ok while a/g is still Synchronizing, both folders keep
// their state and just the file is written, hence 1. Removing "a" writes a, a/b, a/b/f and a/g,
// hence 4, while the task folder stays Ok and costs nothing. With "a//f" the walk ends at the
// empty name, so only "a" and the task folder are set.
INSTANTIATE_TEST_SUITE_P(
    Cases, StateTree,
    ::testing::Values(
        tree_case{"FirstOkWritesTheFileAndEveryAncestor",
                  {},
                  set("a/b/f", Ok),
                  4,
                  {{"a/b/f", Ok}, {"a/b", Ok}, {"a", Ok}, {"", Ok}},
                  {}},
        tree_case{"SynchronizingSetsEveryLevel",
                  {},
                  set("a/f", Sync),
                  3,
                  {{"", Sync}, {"a", Sync}, {"a/f", Sync}},
                  {}},
        tree_case{"OkAfterSynchronizingRecomputesTheFolders",
                  {set("a/f", Sync)},
                  set("a/f", Ok),
                  3,
                  {{"a/f", Ok}, {"a", Ok}, {"", Ok}},
                  {}},
        tree_case{"SiblingStillSynchronizingKeepsTheFolder",
                  {set("a/f", Sync), set("a/g", Sync)},
                  set("a/f", Ok),
                  1,
                  {{"a/f", Ok}, {"a", Sync}, {"", Sync}},
                  {}},
        tree_case{"OfflineFolderStaysWhenChildrenAreOk",
                  {set("a", Off)},
                  set("a/f", Ok),
                  1,
                  {{"a", Off}, {"a/f", Ok}},
                  {}},
        tree_case{"OfflineFolderTurnsSynchronizing",
                  {set("a", Off), set("a/f", Ok)},
                  set("a/f", Sync),
                  3,
                  {{"a", Sync}, {"", Sync}},
                  {}},
        tree_case{"AllNoneGivesOk", {}, set("a/f", NoState), 3, {{"a/f", NoState}, {"a", Ok}, {"", Ok}}, {}},
        tree_case{"SameStateAgainWritesNothing", {set("a", Ok)}, set("a", Ok), 0, {{"a", Ok}}, {}},
        tree_case{"LockOnANewPathLeavesTheFolders",
                  {},
                  op{op::lock, "a/f", Ok, LockType::LockedByMe},
                  1,
                  {{"a/f", NoState}, {"a", NoState}},
                  {}},
        tree_case{"RemovingTheTaskFolderDoesNothing",
                  {set("a", Ok)},
                  op{op::remove, ""},
                  0,
                  {{"", Ok}, {"a", Ok}},
                  {}},
        tree_case{
            "RemovingAPathWithoutNodeDoesNothing", {set("a", Ok)}, op{op::remove, "x"}, 0, {{"a", Ok}}, {}},
        tree_case{"RemovingDropsTheSubtree",
                  {set("a/b/f", Ok), set("a/g", Ok)},
                  op{op::remove, "a"},
                  4,
                  {{"", Ok}},
                  {"a", "a/b", "a/b/f", "a/g"}},
        tree_case{"MoveReplacesTheDestination",
                  {set("x/f", Ok), set("y/g", Off)},
                  op{op::move, "x", Ok, LockType::NoLock, "y"},
                  6,
                  {{"y", Ok}, {"y/f", Ok}, {"", Off}},
                  {"x", "x/f", "y/g"}},
        tree_case{"MoveWithoutSourceRemovesTheDestination",
                  {set("y/g", Ok)},
                  op{op::move, "x", Ok, LockType::NoLock, "y"},
                  2,
                  {{"", Ok}},
                  {"x", "y", "y/g"}},
        tree_case{
            "DoubledSlashStopsAfterTheFolder", {}, set("a//f", Sync), 2, {{"", Sync}, {"a", Sync}}, {"a/f"}},
        tree_case{"SiblingFolderExtendingTheNameIsOutside", {}, set("!2/f", Ok), 0, {}, {"!2/f"}},
        tree_case{"GraftSetsParentsBeforeChildren",
                  {},
                  op{op::graft, "g"},
                  3,
                  {{"g", Off}, {"g/f", Ok}, {"", Off}},
                  {}}),
    [](const ::testing::TestParamInfo<tree_case>& info) { return std::string(info.param.name); });

class StateManagerTest : public StateManagerFixture, public ::testing::Test
{
};

TEST_F(StateManagerTest, SameStateTwiceIsAnnouncedOnceAtOnce)
{
    manager->set_state(1, at("a"), Ok, true);
    EXPECT_EQ(0u, told_count()); // a change is told after its write
    // The first change is still queued, as no time has passed. Repeating it with notify set tells
    // the path from within the call, and the third call finds it already told.
    manager->set_state(1, at("a"), Ok, true);
    EXPECT_EQ(1u, told_count());
    manager->set_state(1, at("a"), Ok, true);
    EXPECT_EQ(1u, told_count());
    EXPECT_EQ(2u, flushed_rows()); // a and the root, once
}

TEST_F(StateManagerTest, SetThenRemoveBeforeThePassWritesOnlyTheRemoval)
{
    manager->set_state(1, at("a/f"), Ok, false);
    manager->remove_state(1, at("a/f"), true);
    manager->flush_database_writes();
    const auto batches = store->take();
    bool removal_seen = false;
    for (const auto& b : batches) {
        // Looks at every batch, because a set written ahead of the removal would also be wrong
        // even though the path ends up removed.
        if (b.rows.count(at("a/f"))) {
            EXPECT_TRUE(b.removal);
        }
        removal_seen = removal_seen || (b.removal && b.rows.count(at("a/f")));
    }
    // Without this the loop would pass on an empty record, with no removal written at all.
    EXPECT_TRUE(removal_seen);
}

TEST_F(StateManagerTest, TaskRegistrationReachesTheSyncDirs)
{
    EXPECT_EQ(1u, store->dirs.count(T));
    manager->unregister_task(1);
    EXPECT_EQ(0u, store->dirs.count(T));
    // The task id is no longer known, so the change is dropped and queues no row.
    manager->set_state(1, at("a"), Ok, false);
    EXPECT_EQ(0u, flushed_rows());
}

TEST_F(StateManagerTest, InstalledTreeIsQueuedSilentlyAndTheRootKeepsZero)
{
    auto* tree = new path_state();
    tree->state = FileStatus::NotComputed;
    tree->children["d"].state = FileStatus::NotComputed;
    tree->children["d"].children["f"].state = FileStatus::NotComputed;
    tree->children["kept"].state = Ok;
    tree->children["kept"].is_saved = true;
    manager->set_all_states_for_basedirectory(1, tree);
    // The three rows are the task folder, d and d/f.
    EXPECT_EQ(3u, flushed_rows()); // the saved node is not queued again
    EXPECT_EQ(0u, told_count());
    // Both variables start with values other than the expected ones, so the checks prove that
    // getState filled them. Reading the task folder leaves it NotComputed, unlike the nodes below
    // it in the next test.
    FileStatus::FileStatus state = Ok;
    LockType::LockType lock = LockType::Unset;
    ASSERT_TRUE(manager->getState(1, T, state, lock));
    EXPECT_EQ(FileStatus::NotComputed, state);
    EXPECT_EQ(LockType::NoLock, lock);
}

// The lazy computation of a node installed as not yet computed.
class RecordingSyncTypes : public folder_sync_type_reader
{
public:
    int getFolderSyncType(int, long long) override { return 0; }
    // The answer depends on the end of the path, which lets one reader serve both folders of the
    // test below: 0x07 for "full", expected to read as Ok, and 0x01 for "placeholder", expected to
    // read as Online.
    int getFolderSyncType(int, const QString& path) override { return path.endsWith("/full") ? 0x07 : 0x01; }
};

TEST_F(StateManagerTest, UncomputedStatesAreComputedOnFirstRead)
{
    ruvedtest::TempDir dir;
    manager->register_task(2, dir.path());
    std::ofstream(dir.child("cached.txt")) << "x";
    std::ofstream(dir.child("stray.txt")) << "x";
    // Both files exist on disk, and this entry is the one difference between them: it makes
    // cached.txt read as Ok, while stray.txt, unknown to the store, reads as Error.
    store->cached_files.insert(dir.child("cached.txt"));
    folder_sync_type_reader_slot().install(std::make_shared<RecordingSyncTypes>());
    auto* tree = new path_state();
    // The two folder names are not created on disk; the reader installed above answers for them.
    for (const char* name : {"cached.txt", "stray.txt", "full", "placeholder"})
        tree->children[name].state = FileStatus::NotComputed;
    manager->set_all_states_for_basedirectory(2, tree);
    const std::vector<std::pair<std::string, FileStatus::FileStatus>> expected{
        {"cached.txt", Ok},
        {"stray.txt", FileStatus::Error},
        {"full", Ok},
        {"placeholder", FileStatus::Online}};
    for (const auto& e : expected) {
        FileStatus::FileStatus state = FileStatus::NotComputed;
        LockType::LockType lock = LockType::Unset;
        ASSERT_TRUE(manager->getState(2, dir.child(e.first), state, lock)) << e.first;
        EXPECT_EQ(e.second, state) << e.first;
        // A second look after getState shows that the computed state was put into the node and not
        // merely returned.
        EXPECT_TRUE(manager->has_state(2, dir.child(e.first), e.second)) << "stored: " << e.first;
    }
    folder_sync_type_reader_slot().install(nullptr);
}

TEST_F(StateManagerTest, DumpNamesEveryNode)
{
    manager->set_state(1, at("a"), Sync, LockType::LockedByMe, false);
    const std::string dump = manager->dump_states();
    // The dump already says is_saved=true although nothing was flushed, so that flag does not mean
    // the row has reached the store.
    EXPECT_NE(std::string::npos, dump.find("###### Task 1 : \"" + T + "\"\n")) << dump;
    EXPECT_NE(std::string::npos, dump.find("\"" + at("a") +
                                           "\", state=Synchronizing, lock_state=LockedByMe, is_saved=true, "
                                           "notified=false\n"))
        << dump;
}

// The folder rule gives the same state whatever order the children were
// added in.
struct rule_case
{
    const char* name;
    std::vector<FileStatus::FileStatus> children;
    FileStatus::FileStatus folder;
};

std::ostream& operator<<(std::ostream& out, rule_case const& c)
{
    return out << c.name;
}

class FolderRule : public ::testing::TestWithParam<rule_case>
{
};

// Tries the distinct orders of the children. The list is sorted first because next_permutation
// returns false after the last order in sorted sequence, so an unsorted start would skip some.
// Three different states give 6 orders and two equal ones give 1. The do loop makes the empty list
// run once too.
TEST_P(FolderRule, IsTheSameInEveryOrder)
{
    std::vector<FileStatus::FileStatus> children = GetParam().children;
    std::sort(children.begin(), children.end());
    do {
        path_state folder;
        for (std::size_t i = 0; i < children.size(); ++i)
            folder.children["c" + std::to_string(i)].state = children[i];
        EXPECT_EQ(GetParam().folder, state_manager::folder_state(folder));
    } while (std::next_permutation(children.begin(), children.end()));
}

// Read together, the rows give the precedence Synchronizing, Ok, Error, Offline, Online,
// NotComputed, where the first one present among the children wins. None carries no weight:
// {Online, Offline, None} gives Offline, and children that are all None give Ok, just like no
// children.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderRule,
    ::testing::Values(
        rule_case{"NoChildren", {}, Ok}, rule_case{"AllNone", {NoState, NoState}, Ok},
        rule_case{"AnySynchronizing", {Ok, Off, Sync, NoState}, Sync},
        rule_case{"AnyOk", {Off, FileStatus::Error, Ok}, Ok},
        rule_case{"ErrorBeforeOffline", {Off, FileStatus::Error, FileStatus::Online}, FileStatus::Error},
        rule_case{"OfflineBeforeOnline", {FileStatus::Online, Off, NoState}, Off},
        rule_case{
            "OnlineBeforeUncomputed", {FileStatus::NotComputed, FileStatus::Online}, FileStatus::Online},
        rule_case{"UncomputedAlone", {FileStatus::NotComputed, NoState}, FileStatus::NotComputed}),
    [](const ::testing::TestParamInfo<rule_case>& info) { return std::string(info.param.name); });

} // namespace

} // namespace RUVED_UNITY_ID
