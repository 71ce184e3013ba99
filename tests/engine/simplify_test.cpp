/*
 * Checks how the remote queue is shortened when events cancel or replace one another.
 * simplifyEvent makes four passes, for locks and unlocks, repeated deletions, repeated additions,
 * and deletions followed by an addition; the tests read the queue left, the count logged by each
 * pass and the stored rows. The last test covers searchSimplifyEvent, which closes queued events
 * in place when a later one replaces them. Event ids, not places in the queue, decide which event
 * is the later.
 */
#include "tests/engine/engine_fixture.h"
#include "tests/support/case_name.h"

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

// The few fields a case needs to build an event; id 0 stands for a generated event, which has no
// stored row.
struct Queued
{
    long long id;
    int type;
    long long target;
    long long parent;
};

struct SimplifyCase
{
    const char* name;
    std::vector<Queued> queue;
    std::vector<long long> remaining;
    // Counts removed events, not pairs: two locks and one unlock give 3.
    std::vector<int> perPass; // lock-unlock, delete-delete, add-add, delete-add
};

// EngineTest is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Simplify : public EngineTest, public ::testing::WithParamInterface<SimplifyCase>
{
};

// The order must match perPass, as both are read with the same index.
const char* const PASS_LINES[] = {"[DBG] Simplification des evenements LOCK - UNLOCK : ",
                                  "[DBG] Simplification des evenements DELETE - DELETE : ",
                                  "[DBG] Simplification des evenements ADD - ADD : ",
                                  "[DBG] Simplification des evenements DELETE - ADD : "};

TEST_P(Simplify, QueueAfterTheFourPasses)
{
    const SimplifyCase& c = GetParam();
    EventManager& m = make_manager();
    for (const Queued& q : c.queue) {
        m.addRemoteEvent(remote_ptr(new RemoteEventEntity(event(q.id, q.type, q.target, q.parent, 1))));
        if (q.id != 0)
            exec("INSERT INTO eventnumber VALUES (1,'" + std::to_string(q.id) + "','false','0','')");
    }
    m.runOnCoordinator([&] { m.simplifyEvent(); });
    EXPECT_EQ(queued_ids(), c.remaining);
    int total = 0;
    for (int pass = 0; pass < 4; ++pass) {
        // Exactly one line is expected for each pass, even when it removed nothing and logs 0.
        EXPECT_EQ(lines_with(PASS_LINES[pass]),
                  std::vector<std::string>{PASS_LINES[pass] + std::to_string(c.perPass[pass])});
        total += c.perPass[pass];
    }
    EXPECT_EQ(lines_with("evenement(s) simplifie(s)").size(), 1u);
    EXPECT_TRUE(logged("[DBG] " + std::to_string(total) + " evenement(s) simplifie(s). ("));
    // Removed events lose their own rows.
    for (const Queued& q : c.queue) {
        // A kept event must still have its one open row and a removed one none, whether its row
        // was deleted or closed.
        const bool kept = std::find(c.remaining.begin(), c.remaining.end(), q.id) != c.remaining.end();
        const auto open = rows("WHERE eventid='" + std::to_string(q.id) + "' AND status='false'");
        if (q.id != 0) {
            EXPECT_EQ(open.size(), kept ? 1u : 0u) << q.id;
        }
    }
}

// The repeated pairs show why the passes build on each other: the first removes lock 5, the second
// deletion 1 in favour of 3, the third addition 2 in favour of 4, and the last deletion 3, as
// addition 4 follows it. One event goes in each pass and only 4 stays.
INSTANTIATE_TEST_SUITE_P(
    Table, Simplify,
    ::testing::Values(
        SimplifyCase{"LocksAndUnlocksAllGo",
                     {{10, E::Lock, 5, 1}, {11, E::Unlock, 5, 1}, {12, E::Lock, 6, 1}},
                     {},
                     {3, 0, 0, 0}},
        SimplifyCase{
            "TwoDeletionsKeepTheLater", {{10, E::DelFile, 5, 1}, {20, E::DelFile, 5, 1}}, {20}, {0, 1, 0, 0}},
        SimplifyCase{"ThreeDeletionsKeepTheHighestWhateverTheOrder",
                     {{3, E::DelFile, 5, 1}, {1, E::DelFile, 5, 1}, {2, E::DelFile, 5, 1}},
                     {3},
                     {0, 2, 0, 0}},
        SimplifyCase{
            "TwoAdditionsKeepTheLater", {{10, E::AddFile, 5, 1}, {20, E::AddFile, 5, 1}}, {20}, {0, 0, 1, 0}},
        SimplifyCase{"DeletionThenAdditionKeepsTheAddition",
                     {{10, E::DelFile, 5, 1}, {20, E::AddFile, 5, 1}},
                     {20},
                     {0, 0, 0, 1}},
        SimplifyCase{"AdditionThenDeletionIsUntouched",
                     {{10, E::AddFile, 5, 1}, {20, E::DelFile, 5, 1}},
                     {10, 20},
                     {0, 0, 0, 0}},
        SimplifyCase{"DeletionsInTwoFoldersAreKept",
                     {{10, E::DelFile, 5, 1}, {20, E::DelFile, 5, 2}},
                     {10, 20},
                     {0, 0, 0, 0}},
        SimplifyCase{"GeneratedLockStays", {{0, E::Lock, 5, 1}}, {0}, {0, 0, 0, 0}},
        SimplifyCase{"RepeatedDeleteAddPairsLeaveTheLastAddition",
                     {{1, E::DelFile, 5, 1},
                      {2, E::AddFile, 5, 1},
                      {3, E::DelFile, 5, 1},
                      {4, E::AddFile, 5, 1},
                      {5, E::Lock, 5, 1}},
                     {4},
                     {1, 1, 1, 1}},
        SimplifyCase{
            "NothingToSimplify", {{10, E::AddFile, 5, 1}, {11, E::ModFile, 5, 1}}, {10, 11}, {0, 0, 0, 0}}),
    ruvedtest::CaseName());

TEST_F(EngineTest, LargestRemovedIdIsRecordedForSyncedTasksOnly)
{
    EventManager& m = make_manager();
    // The lock pass removes 10 and 20, the deletion pass removes 15 and keeps 25. For task 1 the
    // largest id of each pass, 20 and then 15, is written back as handled; 10 leaves no row, and
    // task 2 keeps only the open row of 25.
    const std::vector<Queued> queue{
        {10, E::Lock, 5, 1}, {15, E::DelFile, 7, 1}, {20, E::Unlock, 5, 1}, {25, E::DelFile, 7, 1}};
    for (const Queued& q : queue) {
        m.addRemoteEvent(remote_ptr(new RemoteEventEntity(event(q.id, q.type, q.target, q.parent, 1))));
        for (int task : {1, 2})
            exec("INSERT INTO eventnumber VALUES (" + std::to_string(task) + ",'" + std::to_string(q.id) +
                 "','false','0','')");
    }
    m.runOnCoordinator([&] { m.simplifyEvent(); });
    EXPECT_EQ(queued_ids(), std::vector<long long>{25});
    // Task 1 has been synchronised once, task 2 not.
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"1|25|false|0|", "2|25|false|0|", "1|20|true|0|", "1|15|true|0|"}));
}

TEST_F(EngineTest, SupersededQueuedEventsAreClosedInPlace)
{
    EventManager& m = make_manager();
    m.addRemoteEvent(remote_ptr(new RemoteEventEntity(event(10, E::DelFile, 5, 1, 1))));
    m.addRemoteEvent(remote_ptr(new RemoteEventEntity(event(11, E::AddFile, 5, 1, 1))));
    m.addRemoteEvent(remote_ptr(new RemoteEventEntity(event(12, E::AddFile, 6, 1, 1))));
    // Passed by address and never queued, so the queue still holds three events. Those of target 5
    // are closed, deletion and addition alike, while target 6 is left open.
    RemoteEventEntity later = event(30, E::AddFile, 5, 1, 1);
    m.searchSimplifyEvent(&later);
    const QList<remote_ptr> queue = m.remoteEvents();
    ASSERT_EQ(queue.size(), 3);
    EXPECT_TRUE(queue[0]->getStatus());
    EXPECT_TRUE(queue[1]->getStatus());
    EXPECT_FALSE(queue[2]->getStatus());
}

} // namespace

} // namespace RUVED_UNITY_ID
