/*
 * Turns the folder trees' result codes into the next step for a folder created, renamed or moved,
 * along with an error code. The functions are stateless, and codes without a case of their own
 * fall to a default that carries no error.
 */
#include "engine/remote_folder_decisions.h"

#include "engine/event_error.h"
#include "model/folders_results.h"

namespace remote_folder_decisions {

remote_addition_verdict after_remote_tree(int code)
{
    switch (code) {
    case list_code::done:
        return {after_remote_addition::go_on, 0};
    case list_code::parent_not_in_remote_tree:
        return {after_remote_addition::ask_for_parent, event_error::ParentMissing};
    case list_code::not_on_platform:
        return {after_remote_addition::gone, event_error::Gone};
    case list_code::forbidden:
        return {after_remote_addition::no_right, event_error::NoRight};
    case list_code::no_answer:
        return {after_remote_addition::no_connection, event_error::NoConnection};
    default:
        return {after_remote_addition::failed, 0};
    }
}

local_addition_verdict after_local_tree(int code)
{
    switch (code) {
    case list_code::done:
        return {true, 0};
    case list_code::not_in_tree:
        return {false, event_error::Missing};
    case list_code::other_letter_case:
        return {false, event_error::CaseClash};
    case list_code::other_failure:
        return {false, event_error::Unfinished};
    // Still stops the creation, but with no error, unlike other_failure, which gives Unfinished.
    default:
        return {false, 0};
    }
}

move_verdict after_folder_move(const move_inputs& in)
{
    // Success is settled before the root is considered, so a task root that moved is followed like
    // any other folder.
    if (in.list_code == list_code::done)
        return in.old_path_known ? move_verdict{after_move::follow_on_disk, 0, true}
                                 : move_verdict{after_move::nothing_on_disk, 0, false};
    // Must come before the switch: a root answered with forbidden would otherwise get
    // remove_no_right. Here every failure of a root ends as handled, without error.
    if (in.task_root)
        return {after_move::keep_root, 0, true};
    switch (in.list_code) {
    case list_code::forbidden:
        return {after_move::remove_no_right, event_error::NoRight, true};
    case list_code::not_on_platform:
        return {after_move::remove_vanished, event_error::Gone, true};
    case list_code::destination_not_in_remote_tree:
        return {after_move::remove_out_of_scope, event_error::OutOfScope, true};
    case list_code::not_in_tree:
        return {after_move::create_again, event_error::Missing, true};
    default:
        return {after_move::unhandled, 0, false};
    }
}

} // namespace remote_folder_decisions
