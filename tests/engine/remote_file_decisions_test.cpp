/*
 * Runs the decision functions for remote files over tables of inputs. Each function turns a result
 * code, or a set of inputs, into a verdict that names the next step and the error to note, and in
 * two of the three also says whether the event is handled. The functions are called directly with
 * plain values, so no thread, database or platform is set up. The three parts are independent and
 * cover the parent's addition, the reading of the file's record and the move.
 */
#include "engine/event_error.h"
#include "engine/remote_file_decisions.h"
#include "model/folders_results.h"

#include <gtest/gtest.h>
#include <string>

namespace RUVED_UNITY_ID {

namespace d = remote_file_decisions;

struct ParentCase
{
    std::string name;
    int code;
    d::after_parent next;
    int error;
};

class FileParentVerdict : public ::testing::TestWithParam<ParentCase>
{
};

TEST_P(FileParentVerdict, FollowsTheLocalTreesAnswer)
{
    const d::parent_verdict verdict = d::after_parent_addition(GetParam().code);
    EXPECT_EQ(verdict.next, GetParam().next);
    EXPECT_EQ(verdict.error, GetParam().error);
}

// Three codes have a step of their own. The last row uses forbidden as a sample of the rest, which
// must all end as unfinished.
INSTANTIATE_TEST_SUITE_P(
    Table, FileParentVerdict,
    ::testing::Values(ParentCase{"ParentThereGoesOn", list_code::done, d::after_parent::go_on, 0},
                      ParentCase{"ParentMissingIsLookedFor", list_code::not_in_tree,
                                 d::after_parent::parent_missing, event_error::Missing},
                      ParentCase{"ParentUnderAnotherCaseEnds", list_code::other_letter_case,
                                 d::after_parent::other_letter_case, event_error::CaseClash},
                      ParentCase{"AnyOtherCodeIsUnfinished", list_code::forbidden,
                                 d::after_parent::unfinished, event_error::Unfinished}),
    [](const ::testing::TestParamInfo<ParentCase>& info) { return info.param.name; });

struct RecordCase
{
    std::string name;
    // Filled in this order, as the rows show: the platform's answer, whether a record came with
    // it, whether its name is safe, and whether the file may be downloaded.
    d::record_inputs in;
    d::after_record next;
    int error;
    // Kept apart from the error: a file without the download right has error 0 and is handled,
    // while a server error also has error 0 but is not.
    bool handled;
};

class FileRecordVerdict : public ::testing::TestWithParam<RecordCase>
{
};

TEST_P(FileRecordVerdict, FollowsThePlatformsAnswer)
{
    const d::record_verdict verdict = d::after_record_read(GetParam().in);
    EXPECT_EQ(verdict.next, GetParam().next);
    EXPECT_EQ(verdict.error, GetParam().error);
    EXPECT_EQ(verdict.handled, GetParam().handled);
}

// Only the Ok answer makes the three flags matter. They are then told apart one at a time: no
// record, a record with an unsafe name, and a safe name without the download right each lead to a
// different step, and a download needs all three.
INSTANTIATE_TEST_SUITE_P(
    Table, FileRecordVerdict,
    ::testing::Values(
        RecordCase{"ReadableFileIsDownloaded", {Ok, true, true, true}, d::after_record::download, 0, true},
        RecordCase{"NotFoundIsForgotten",
                   {NotFound, false, false, false},
                   d::after_record::missing,
                   event_error::Missing,
                   false},
        RecordCase{"ForbiddenIsDropped",
                   {Forbidden, false, false, false},
                   d::after_record::no_right,
                   event_error::NoRight,
                   false},
        RecordCase{"NoAnswerIsTriedAgain",
                   {NoAnswer, false, false, false},
                   d::after_record::no_connection,
                   event_error::NoConnection,
                   false},
        RecordCase{"ServerErrorIsTriedAgain",
                   {ServerError, false, false, false},
                   d::after_record::unknown_error,
                   0,
                   false},
        RecordCase{
            "OkWithoutRecordIsTriedAgain", {Ok, false, false, false}, d::after_record::no_record, 0, false},
        RecordCase{"UnsafeNameIsDropped",
                   {Ok, true, false, true},
                   d::after_record::unsafe_name,
                   event_error::Missing,
                   false},
        RecordCase{
            "NoDownloadRightEndsIt", {Ok, true, true, false}, d::after_record::not_downloadable, 0, true}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

struct MoveCase
{
    std::string name;
    int code;
    d::after_move next;
    int error;
    // An error does not rule this out: a file moved out of the tree has the error OutOfScope and
    // is handled all the same.
    bool handled;
};

class FileMoveVerdict : public ::testing::TestWithParam<MoveCase>
{
};

TEST_P(FileMoveVerdict, FollowsTheTreesAnswer)
{
    const d::move_verdict verdict = d::after_file_move(GetParam().code);
    EXPECT_EQ(verdict.next, GetParam().next);
    EXPECT_EQ(verdict.error, GetParam().error);
    EXPECT_EQ(verdict.handled, GetParam().handled);
}

// Error 0 stands for two opposite ends here, a move that is done and a failure without a rule of
// its own, so a caller has to look at the next step or at the handled flag to tell them apart. Of
// the three removals, only the one out of scope is handled at once.
INSTANTIATE_TEST_SUITE_P(
    Table, FileMoveVerdict,
    ::testing::Values(MoveCase{"MovedIsDone", list_code::done, d::after_move::moved, 0, true},
                      MoveCase{"GoneIsRemovedHere", list_code::not_on_platform, d::after_move::remove_gone,
                               event_error::Gone, false},
                      MoveCase{"ForbiddenQueuesADeletion", list_code::forbidden,
                               d::after_move::remove_no_right, event_error::NoRight, false},
                      MoveCase{"OutOfTheTreeIsRemoved", list_code::destination_not_in_remote_tree,
                               d::after_move::remove_out_of_scope, event_error::OutOfScope, true},
                      MoveCase{"UnknownToTheTreesIsCreatedAgain", list_code::not_in_tree,
                               d::after_move::create_again, event_error::Missing, false},
                      MoveCase{"AnyOtherFailureIsLeft", list_code::other_failure, d::after_move::unhandled, 0,
                               false}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return info.param.name; });

} // namespace RUVED_UNITY_ID
