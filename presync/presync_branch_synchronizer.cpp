/*
 * Runs one complete folder comparison per call, on the calling thread, with a fullsync object that
 * lives only for that call. Results reach the caller through the event list and the edited trees;
 * the byte totals are not reported.
 */
#include "presync/presync_branch_synchronizer.h"

#include "presync/fullsync.h"

presync_branch_synchronizer::presync_branch_synchronizer(const apifunctions& api) : api(api) {}

void presync_branch_synchronizer::synchronize(syncmode::syncmode mode,
                                              brinx::override_mode::override_mode override, int task,
                                              const std::string& base_path, bool flag,
                                              FolderInfoCustom* local, FolderInfoCustom* remote,
                                              std::list<raweventbase*>* events)
{
    fullsync comparison(api, mode, override, task, base_path, true, nullptr, flag);
    comparison.start_synchronizing(local, remote, events, nullptr, nullptr);
}
