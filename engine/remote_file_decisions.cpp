/*
 * Turns result codes of the trees and the platform into the next step for a file, with an error
 * code and, for reads and moves, whether the event is handled. The functions keep no state and
 * change nothing; acting on the verdict is left to the caller.
 */
#include "engine/remote_file_decisions.h"

#include "engine/event_error.h"
#include "model/folders_results.h"

namespace remote_file_decisions {

parent_verdict after_parent_addition(int code)
{
    switch (code) {
    case list_code::done:
        return {after_parent::go_on, 0};
    case list_code::not_in_tree:
        return {after_parent::parent_missing, event_error::Missing};
    case list_code::other_letter_case:
        return {after_parent::other_letter_case, event_error::CaseClash};
    default:
        return {after_parent::unfinished, event_error::Unfinished};
    }
}

record_verdict after_record_read(const record_inputs& in)
{
    // The status decides first: with NotFound the other inputs are not looked at, even if a record
    // came along.
    switch (in.status) {
    case Ok:
        break;
    case NotFound:
        return {after_record::missing, event_error::Missing, false};
    case Forbidden:
        return {after_record::no_right, event_error::NoRight, false};
    case NoAnswer:
        return {after_record::no_connection, event_error::NoConnection, false};
    default:
        return {after_record::unknown_error, 0, false};
    }
    // Tested before the name and the download right, which only mean something when there is a
    // record.
    if (!in.record)
        return {after_record::no_record, 0, false};
    if (!in.safe_name)
        return {after_record::unsafe_name, event_error::Missing, false};
    if (!in.can_download)
        return {after_record::not_downloadable, 0, true};
    return {after_record::download, 0, true};
}

move_verdict after_file_move(int code)
{
    switch (code) {
    case list_code::done:
        return {after_move::moved, 0, true};
    case list_code::not_on_platform:
        return {after_move::remove_gone, event_error::Gone, false};
    case list_code::forbidden:
        return {after_move::remove_no_right, event_error::NoRight, false};
    // Of the three removals, this one alone comes back as handled.
    case list_code::destination_not_in_remote_tree:
        return {after_move::remove_out_of_scope, event_error::OutOfScope, true};
    case list_code::not_in_tree:
        return {after_move::create_again, event_error::Missing, false};
    default:
        return {after_move::unhandled, 0, false};
    }
}

} // namespace remote_file_decisions
