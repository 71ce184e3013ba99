#pragma once

#include "MiscClasses/apiresponse_code.h"

// What the executor does with a file created or moved on the platform once
// the trees and the platform answered: pure decisions, the acts are in
// EventWorker_remotefile.cpp.
namespace remote_file_decisions {

// A creation, once the local tree was asked to hold the file's parent.
enum class after_parent
{
    go_on,
    parent_missing,    // the parent's own creation is looked for or asked
    other_letter_case, // the parent exists on disk under another case: the event ends
    unfinished
};
struct parent_verdict
{
    after_parent next;
    int error;
};
parent_verdict after_parent_addition(int list_code);

// A creation, once the file's record was read.
struct record_inputs
{
    ApiResponse status = OtherError;
    bool record = false;    // a record came with the answer
    bool safe_name = false; // its name is one plain path component
    bool can_download = false;
};
enum class after_record
{
    download,
    missing,         // 404: dropped and forgotten in the remote tree
    no_right,        // 403: dropped
    no_connection,   // tried again
    unknown_error,   // tried again
    no_record,       // tried again
    unsafe_name,     // dropped
    not_downloadable // dropped, its count decremented, done with
};
struct record_verdict
{
    after_record next;
    int error;
    bool handled;
};
record_verdict after_record_read(const record_inputs& in);

// A rename or move, once the trees were asked to move the file.
enum class after_move
{
    moved,
    remove_gone,         // no longer on the platform: removed here
    remove_no_right,     // a deletion is queued in its place
    remove_out_of_scope, // moved out of the synchronised tree
    create_again,        // unknown to the trees: created where it now is
    unhandled
};
struct move_verdict
{
    after_move next;
    int error;
    bool handled;
};
move_verdict after_file_move(int list_code);

} // namespace remote_file_decisions
