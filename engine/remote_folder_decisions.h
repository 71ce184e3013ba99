#pragma once

// What the executor does with a folder created, renamed or moved on the
// platform once the folder trees answered: pure decisions, the acts are in
// EventWorker_remotefolder.cpp.
namespace remote_folder_decisions {

// A creation, once the remote tree was asked to take the folder in.
enum class after_remote_addition
{
    go_on,          // taken in: the local tree and the disk follow
    ask_for_parent, // the parent is unknown: its creation is asked first
    gone,           // no longer on the platform: the event is closed
    no_right,
    no_connection,
    failed
};
struct remote_addition_verdict
{
    after_remote_addition next;
    int error; // recorded on the event (0: none)
};
remote_addition_verdict after_remote_tree(int list_code);

// A creation, once the local tree (and the disk) was asked to take it.
struct local_addition_verdict
{
    bool go_on;
    int error;
};
local_addition_verdict after_local_tree(int list_code);

// A rename or move, once both trees were asked to move the folder.
struct move_inputs
{
    int list_code = 0;
    bool old_path_known = false; // the folder was on disk before
    bool task_root = false;      // the folder is the task's own root
};
enum class after_move
{
    follow_on_disk, // moved: locks and badges follow the new path
    nothing_on_disk,
    keep_root,           // the task's root is never removed
    remove_no_right,     // a deletion of the folder where it was is queued
    remove_vanished,     // gone from the platform: removed here
    remove_out_of_scope, // moved out of the synchronised tree
    create_again,        // unknown to the trees: created where it now is
    unhandled
};
struct move_verdict
{
    after_move next;
    int error;
    bool handled; // the event is done with
};
move_verdict after_folder_move(const move_inputs& in);

} // namespace remote_folder_decisions
