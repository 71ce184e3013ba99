#pragma once

#include "MiscClasses/serviceslot.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One file of the platform's list of locked files.
struct locked_file
{
    std::unique_ptr<FileInfoCustom> file;
    // The platform's folder node above the file, when it sent one.
    std::optional<long long> parent_folder_id;
};

// The platform's answer for a file's parent.
struct file_parent_answer
{
    // 0 answered, 1 not found, 2 forbidden, 11 no usable answer.
    int status = 11;
    long long parent_id = 0;
};

// The platform's answer for a folder's rights.
struct folder_rights_answer
{
    // The request's status ("return_value").
    int status = 11;
    bool can_download = false;
    bool can_write = false;
    bool can_delete = false;
};

// The platform requests the tree model makes, as the API subsystem above it
// answers them. Status codes are the API client's: 0 success, 1 not found,
// 2 forbidden, 11 any other failure. Exceptions of a request pass through.
class tree_platform_client
{
public:
    virtual ~tree_platform_client() = default;
    // The folder's tree (depth -1: the whole subtree) and the status; no
    // tree on failure.
    virtual std::pair<std::unique_ptr<FolderInfoCustom>, int> get_folder_infos(long long folder_id, int depth,
                                                                               int folder_mode) = 0;
    // Every locked file below the folder, in one request; empty on failure.
    virtual std::vector<locked_file> get_locked_files(long long folder_id) = 0;
    virtual file_parent_answer get_file_parent_id(long long file_id) = 0;
    // The folder's "can_download", "can_write" and "can_delete" (depth 1).
    virtual folder_rights_answer get_folder_rights(long long folder_id) = 0;
    // Whether the folder lies under root_id: 0 yes, 1 no (or either is
    // unknown), 2 forbidden, 11 no usable answer.
    virtual int is_child_of(long long root_id, long long folder_id) = 0;
};

// The client for operations that are given none; registered at start-up.
serviceslot<tree_platform_client>& tree_platform_client_slot();
