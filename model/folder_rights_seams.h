#pragma once

#include "MiscClasses/genericcontainer.h"
#include "MiscClasses/serviceslot.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

// What the folder rights need of the task folder caches and of the user
// configuration. The caches take their own locks for get_path_id; the
// unsafe_ calls run without one (the repair runs inside operations that
// already hold the caches).
class folders_manager_lookups
{
public:
    virtual ~folders_manager_lookups() = default;
    // The ids of the configured tasks, in the order of the configuration.
    virtual std::vector<int> configured_task_ids() = 0;
    virtual std::string unsafe_get_base_directory(int task) = 0;
    virtual long long get_path_id(int task, const std::string& path, bool files, bool folders,
                                  bool remote) = 0;
    virtual long long unsafe_get_path_id(int task, const std::string& path, bool files, bool folders,
                                         bool remote) = 0;
    // The parent folder's id; 0 above the task root.
    virtual long long unsafe_get_folder_parent_folder(int task, long long id, bool local) = 0;
};

// The platform's answer on a folder's fields (a "return_value" and each
// field asked for under its own name). Exceptions of the request go through.
class custom_folder_infos_source
{
public:
    virtual ~custom_folder_infos_source() = default;
    virtual genericcontainer<std::string> get_custom_folder_infos(long long folder_id, int depth,
                                                                  std::list<std::string> fields) = 0;
};

namespace brinx {
namespace ntfs {

// Until these are wired, no path belongs to a task and no folder's rights
// can be read from the platform (the folder is left as it is).
serviceslot<folders_manager_lookups>& folders_manager_lookups_slot();
serviceslot<custom_folder_infos_source>& custom_folder_infos_source_slot();

} // namespace ntfs
} // namespace brinx
