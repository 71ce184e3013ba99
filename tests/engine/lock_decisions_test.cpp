/*
 * Checks, row by row, what the lock decision answers for a file, given what the platform reports
 * and which lock is recorded locally. Each row holds the inputs and the three expected answers:
 * the act, whether the recorded lock is dropped first, and whether a new one is set. One
 * parameterised test passes the inputs to decide() and compares the result, so a new case needs
 * only a new row. Rows share no state and can run in any order.
 */
#include "engine/lock_decisions.h"
#include "model/LockType.h"

#include <gtest/gtest.h>
#include <string>

namespace RUVED_UNITY_ID {

using lock_decisions::lock_act;

// Rows are filled by position, so changing the order of these fields shifts the meaning of every
// row in the table.
struct LockCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores, without spaces.
    std::string name;
    // Also filled by position, with five flags in a row: swapping two of them still compiles but
    // tests another case.
    lock_decisions::lock_inputs in;
    // With the path unknown, the act depends on the rest: unreadable versions give not_found, a
    // locked file gives not_found while its creation is pending and check_tree otherwise, and an
    // unlocked one gives follow_unlock.
    lock_act act;
    // True in the rows where a recorded lock no longer matches the platform. Recorded other and
    // now locked by me gives true; recorded me and still locked by me gives false, as does nothing
    // recorded.
    bool unlock_first;
    // True only where the platform's holder differs from the recorded one and the path is known. A
    // change of holder therefore expects both flags, a first lock only this one, and an unlock
    // never this one.
    bool lock;
};

// Empty because decide() gets everything through its argument; the class only gives the table a
// suite to attach to.
class LockVerdict : public ::testing::TestWithParam<LockCase>
{
};

// The three answers are checked with EXPECT, so a failing row shows all its mismatches at once
// instead of stopping at the first.
TEST_P(LockVerdict, FollowsThePlatformsLock)
{
    const lock_decisions::lock_verdict verdict = lock_decisions::decide(GetParam().in);
    EXPECT_EQ(verdict.act, GetParam().act);
    EXPECT_EQ(verdict.unlock_first, GetParam().unlock_first);
    EXPECT_EQ(verdict.lock, GetParam().lock);
}

// Used only for the last input, the recorded lock; the platform's side is told by the flags. So
// {true, true, false, true, false, none} reads as locked by another with nothing recorded, and
// expects record_holder with a new lock and no unlock before it.
constexpr int none = LockType::NoLock;
constexpr int me = LockType::LockedByMe;
// Recorded in the rows where the platform has since unlocked the file, passed it to me or become
// unreadable; each of them expects the old lock to go first.
constexpr int other = LockType::LockedBySomeoneElse;

// Inputs: versions read, platform locked, locked by me, path known, creation pending, recorded.
INSTANTIATE_TEST_SUITE_P(Table, LockVerdict,
                         ::testing::Values(LockCase{"UnreadableAndUnknownPathIsNotFound",
                                                    {false, false, false, false, false, none},
                                                    lock_act::not_found,
                                                    false,
                                                    false},
                                           LockCase{"LockedFileWhoseCreationIsQueuedIsNotFound",
                                                    {true, true, false, false, true, none},
                                                    lock_act::not_found,
                                                    false,
                                                    false},
                                           LockCase{"LockedFileWithoutPathAsksTheTree",
                                                    {true, true, false, false, false, none},
                                                    lock_act::check_tree,
                                                    false,
                                                    false},
                                           LockCase{"UnreadableClearsTheRecordedLock",
                                                    {false, false, false, true, false, other},
                                                    lock_act::clear_lock,
                                                    true,
                                                    false},
                                           LockCase{"UnreadableWithoutRecordedLockOnlyClearsTheBadge",
                                                    {false, false, false, true, false, none},
                                                    lock_act::clear_lock,
                                                    false,
                                                    false},
                                           LockCase{"NewLockOfAnotherIsRecorded",
                                                    {true, true, false, true, false, none},
                                                    lock_act::record_holder,
                                                    false,
                                                    true},
                                           LockCase{"HolderSwitchedToMeIsRecordedAgain",
                                                    {true, true, true, true, false, other},
                                                    lock_act::record_holder,
                                                    true,
                                                    true},
                                           LockCase{"HolderSwitchedToAnotherIsRecordedAgain",
                                                    {true, true, false, true, false, me},
                                                    lock_act::record_holder,
                                                    true,
                                                    true},
                                           LockCase{"SameHolderKeepsItsRecord",
                                                    {true, true, true, true, false, me},
                                                    lock_act::record_holder,
                                                    false,
                                                    false},
                                           LockCase{"UnlockClearsTheRecordedLock",
                                                    {true, false, false, true, false, other},
                                                    lock_act::follow_unlock,
                                                    true,
                                                    false},
                                           LockCase{"UnlockOfAnUnrecordedFileOnlyFollows",
                                                    {true, false, false, true, false, none},
                                                    lock_act::follow_unlock,
                                                    false,
                                                    false},
                                           LockCase{"UnlockWithoutPathOnlyFollows",
                                                    {true, false, false, false, false, none},
                                                    lock_act::follow_unlock,
                                                    false,
                                                    false}),
                         [](const ::testing::TestParamInfo<LockCase>& info) { return info.param.name; });

} // namespace RUVED_UNITY_ID
