/*
 * Fills the fields of the sync-error records. Only the storage record derives anything: its first
 * constructor finds the folder from the refused file, and its second extends the files of an
 * earlier record.
 */
#include "errors/error_records.h"

#include "MiscClasses/genericfilesystem.h"

path2long_error::path2long_error(unsigned int id, unsigned long event_id, long long element_id,
                                 long long parent_id, bool is_file, const std::string& path, int task_id)
    : error_base(id), event_id(event_id), element_id(element_id), parent_id(parent_id), is_file(is_file),
      path(path), task_id(task_id)
{
}

invalid_case_error::invalid_case_error(unsigned int id, const std::string& path, bool covers_local_reports,
                                       int task_id)
    : error_base(id), path(path), covers_local_reports(covers_local_reports), task_id(task_id)
{
}

// folder_id and folder_name keep their defaults, 0 and empty, until exceeded_quota fills them in
// for a folder quota.
insufficient_remote_storage_error::insufficient_remote_storage_error(
    unsigned int id, remote_storage_error_type::remote_storage_error_type type, const std::string& path,
    unsigned long used, unsigned long quota, int task_id)
    : error_base(id), storage_error_type(type), folder_path(genericfilesystem::get_parent(path)), used(used),
      quota(quota)
{
    paths_by_task[task_id].push_back(path);
}

// folder_path is taken as given and not compared with new_path; join_storage_record widens it
// afterwards if needed.
insufficient_remote_storage_error::insufficient_remote_storage_error(
    unsigned int id, remote_storage_error_type::remote_storage_error_type type, const paths_map& paths,
    const std::string& folder_path, unsigned long used, unsigned long quota, const std::string& new_path,
    long long folder_id, const std::string& folder_name, int task_id)
    : error_base(id), storage_error_type(type), paths_by_task(paths), folder_path(folder_path),
      folder_id(folder_id), folder_name(folder_name), used(used), quota(quota)
{
    // Files {3: x} plus y for task 5 give {3: x, 5: y}; y for task 3 would follow x in the same
    // list.
    paths_by_task[task_id].push_back(new_path);
}

invalid_remote_name_error::invalid_remote_name_error(unsigned int id, const std::string& path, int task_id)
    : error_base(id), path(path), task_id(task_id)
{
}
