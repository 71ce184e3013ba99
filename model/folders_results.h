#pragma once

#include <list>
#include <string>

class FolderInfoCustom;
class raweventbase;

// Result of the folder-cache tree operations. Codes: 0 done, 1 parent folder
// (by id) not in the remote tree, 2 destination parent not in the remote
// tree, 3 element or a folder on its path not in the tree, 4 not found on the
// platform, 5 forbidden, 7 exists on disk under another letter case (message:
// the local path), 8 payment required, 9 a local file could not be deleted,
// 11 no record for the task, 15 no answer from the platform, 16 account or
// token refused, 17 any other failure.
struct list_manipulation_status
{
    int code = 17;
    std::string message;
};

// Result of adding a folder to the remote tree by path: success shows in
// folder_id, not in status.
struct remote_folder_addition_result
{
    long long folder_id = 0;
    long long parent_id = 0;
    int status = 11;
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
