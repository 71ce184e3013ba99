#pragma once

#include "MiscClasses/syncjob.h"

#include <list>
#include <string>

class FolderInfoCustom;
class raweventbase;
class tree_platform_client;

// Records the platform locks that already exist on a task's files when the
// task starts: in the platform-lock registry (with the protection on disk
// for locks of other users) and as lock states of the paths. Only two-way
// tasks get locks.
class lock_methods
{
public:
    lock_methods() = default;

    // First synchronisation: from the lock records of the remote tree, for
    // the files that the local tree holds under the same names. The lock
    // records of every visited remote file are dropped.
    static void generate_locks(int task_id, FolderInfoCustom* local_folder, FolderInfoCustom* remote_folder,
                               syncmode::syncmode sync_mode, const std::string& task_root,
                               const std::string& user_id, bool set_states);

    // Later starts: one request for the locked files of every Full folder
    // reached through Partial ones. A locked file that the tree does not hold
    // yet gets a lock event, so that it is locked once downloaded.
    static void generate_locks2(tree_platform_client& api, int task_id, FolderInfoCustom* folder,
                                syncmode::syncmode sync_mode, const std::string& task_root,
                                const std::string& user_id, bool set_states);

    // Drops the raw lock events of the list and turns each unlock event into a
    // file creation event (parent asked to the platform). False for a null
    // list or when the platform gives no usable answer.
    // Kept for sorting lock events out of a batch; nothing calls it today.
    static bool filter_lock_events(std::list<raweventbase*>* events, tree_platform_client& api);
};
