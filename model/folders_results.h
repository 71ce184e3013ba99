#pragma once

#include <list>
#include <string>

class FolderInfoCustom;
class raweventbase;

// Codes of the folder-cache tree operations (list_manipulation_status::code).
namespace list_code {
enum : int
{
    done = 0,
    // The parent folder (by id) is not in the remote tree.
    parent_not_in_remote_tree = 1,
    // The destination parent is not in the remote tree.
    destination_not_in_remote_tree = 2,
    // The element, or a folder on its path, is not in the tree.
    not_in_tree = 3,
    not_on_platform = 4,
    forbidden = 5,
    // Exists on disk under another letter case (message: the local path).
    other_letter_case = 7,
    payment_required = 8,
    // A local file could not be deleted.
    local_delete_failed = 9,
    no_task_record = 11,
    no_answer = 15,
    // Account or token refused.
    credentials_refused = 16,
    other_failure = 17
};
} // namespace list_code

// Result of the folder-cache tree operations: one of list_code.
struct list_manipulation_status
{
    int code = list_code::other_failure;
    std::string message;
};

// Result of adding a folder to the remote tree by path: success shows in
// folder_id, not in status.
struct remote_folder_addition_result
{
    long long folder_id = 0;
    long long parent_id = 0;
    int status = list_code::no_task_record;
};

// A platform folder read or creation: the folder (null on failure) and the
// API status (0 ok).
struct folderreturnvalue
{
    FolderInfoCustom* folder = nullptr;
    int status = 0;
};

// What a removal does on disk.
namespace delete_option {
enum delete_option
{
    keep_on_disk = 0,
    delete_on_disk = 1,
    trash_on_disk = 2
};
} // namespace delete_option

// What is cached at a path: status 0 a file (with its hash), 1 nothing,
// 2 a folder.
struct filepathinfosreturnvalue
{
    int status = 1;
    std::string hash;
};

// Result of re-synchronising chosen branches of a task: status 0 done, 1 the
// task's remote folder not found, 2 access to it forbidden, 3 any other
// failure. With status 0 `events` is a new list (possibly empty) that the
// receiver owns with its events; null otherwise.
struct branch_sync_result
{
    int status = 3;
    std::list<raweventbase*>* events = nullptr;
};
