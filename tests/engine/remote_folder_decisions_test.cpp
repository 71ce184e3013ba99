/*
 * Checks the three functions that turn a folder operation's result code into the engine's next
 * step and the error kind to record. Each function has a case struct, a parameterised suite and a
 * table of named rows, and the suite's one test body passes a row's input to the function and
 * compares the fields of the verdict. The calls take plain values and return plain values, so no
 * event manager is built here. An error of 0 in a row means that no kind is given, which is not
 * the same as success.
 */
#include "engine/event_error.h"
#include "engine/remote_folder_decisions.h"
#include "model/folders_results.h"

#include <gtest/gtest.h>
#include <string>

namespace RUVED_UNITY_ID {

namespace d = remote_folder_decisions;

struct AdditionCase
{
    // Becomes the suffix of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores, or GoogleTest refuses the suite.
    std::string name;
    int code;
    d::after_remote_addition next;
    int error;
};

class FolderCreationVerdict : public ::testing::TestWithParam<AdditionCase>
{
};

TEST_P(FolderCreationVerdict, FollowsTheRemoteTreesAnswer)
{
    const d::remote_addition_verdict verdict = d::after_remote_tree(GetParam().code);
    EXPECT_EQ(verdict.next, GetParam().next);
    EXPECT_EQ(verdict.error, GetParam().error);
}

// The last two rows share one verdict: a failure with error 0, so only `next` tells them from the
// row that goes on.
INSTANTIATE_TEST_SUITE_P(
    Table, FolderCreationVerdict,
    ::testing::Values(AdditionCase{"TakenInGoesOn", list_code::done, d::after_remote_addition::go_on, 0},
                      AdditionCase{"UnknownParentIsAskedFor", list_code::parent_not_in_remote_tree,
                                   d::after_remote_addition::ask_for_parent, event_error::ParentMissing},
                      AdditionCase{"GoneFromThePlatformCloses", list_code::not_on_platform,
                                   d::after_remote_addition::gone, event_error::Gone},
                      AdditionCase{"ForbiddenIsRefused", list_code::forbidden,
                                   d::after_remote_addition::no_right, event_error::NoRight},
                      AdditionCase{"NoAnswerWaitsForTheConnection", list_code::no_answer,
                                   d::after_remote_addition::no_connection, event_error::NoConnection},
                      AdditionCase{"AnyOtherCodeFailsWithoutAKind", list_code::other_failure,
                                   d::after_remote_addition::failed, 0},
                      AdditionCase{"NoTaskRecordFails", list_code::no_task_record,
                                   d::after_remote_addition::failed, 0}),
    [](const ::testing::TestParamInfo<AdditionCase>& info) { return info.param.name; });

// The verdict here is a plain go or stop, so the reason for a stop is carried by `error` alone.
struct LocalCase
{
    std::string name;
    int code;
    bool go_on;
    int error;
};

class FolderLocalVerdict : public ::testing::TestWithParam<LocalCase>
{
};

TEST_P(FolderLocalVerdict, FollowsTheLocalTreesAnswer)
{
    const d::local_addition_verdict verdict = d::after_local_tree(GetParam().code);
    EXPECT_EQ(verdict.go_on, GetParam().go_on);
    EXPECT_EQ(verdict.error, GetParam().error);
}

// The same code can mean different things to the two trees: other_failure gives Unfinished here
// but 0 after the remote tree. The last row stops with error 0, so a caller has to read go_on and
// not infer success from the error.
INSTANTIATE_TEST_SUITE_P(
    Table, FolderLocalVerdict,
    ::testing::Values(
        LocalCase{"MadeGoesOn", list_code::done, true, 0},
        LocalCase{"MissingInTheTree", list_code::not_in_tree, false, event_error::Missing},
        LocalCase{"OtherLetterCaseOnDisk", list_code::other_letter_case, false, event_error::CaseClash},
        LocalCase{"UnknownReasonIsUnfinished", list_code::other_failure, false, event_error::Unfinished},
        LocalCase{"NoTaskRecordStopsWithoutAKind", list_code::no_task_record, false, 0}),
    [](const ::testing::TestParamInfo<LocalCase>& info) { return info.param.name; });

struct MoveCase
{
    std::string name;
    // Filled in the rows as the code, then two flags. The first separates a moved folder to follow
    // on disk from one with nothing there; the second marks the task's root.
    d::move_inputs in;
    d::after_move next;
    int error;
    // Not a sign of success: the removals are handled too, while a move with nothing on disk is
    // not, although its code is done.
    bool handled;
};

class FolderMoveVerdict : public ::testing::TestWithParam<MoveCase>
{
};

TEST_P(FolderMoveVerdict, FollowsTheTreesAnswer)
{
    const d::move_verdict verdict = d::after_folder_move(GetParam().in);
    EXPECT_EQ(verdict.next, GetParam().next);
    EXPECT_EQ(verdict.error, GetParam().error);
    EXPECT_EQ(verdict.handled, GetParam().handled);
}

// For a forbidden move the last flag decides: {forbidden, true, true} keeps the root with error 0,
// while {forbidden, true, false} removes the folder with NoRight.
INSTANTIATE_TEST_SUITE_P(
    Table, FolderMoveVerdict,
    ::testing::Values(
        MoveCase{
            "MovedOnDiskFollows", {list_code::done, true, false}, d::after_move::follow_on_disk, 0, true},
        MoveCase{
            "MovedButNeverOnDisk", {list_code::done, false, false}, d::after_move::nothing_on_disk, 0, false},
        MoveCase{"TheTaskRootIsKept", {list_code::forbidden, true, true}, d::after_move::keep_root, 0, true},
        MoveCase{"ForbiddenRemovesItWhereItWas",
                 {list_code::forbidden, true, false},
                 d::after_move::remove_no_right,
                 event_error::NoRight,
                 true},
        MoveCase{"GoneFromThePlatformIsRemoved",
                 {list_code::not_on_platform, true, false},
                 d::after_move::remove_vanished,
                 event_error::Gone,
                 true},
        MoveCase{"MovedOutOfTheTreeIsRemoved",
                 {list_code::destination_not_in_remote_tree, false, false},
                 d::after_move::remove_out_of_scope,
                 event_error::OutOfScope,
                 true},
        MoveCase{"UnknownToTheTreesIsCreatedAgain",
                 {list_code::not_in_tree, true, false},
                 d::after_move::create_again,
                 event_error::Missing,
                 true},
        MoveCase{"AnyOtherFailureIsLeft",
                 {list_code::other_failure, true, false},
                 d::after_move::unhandled,
                 0,
                 false}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return info.param.name; });

} // namespace RUVED_UNITY_ID
