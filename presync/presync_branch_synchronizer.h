#pragma once

#include "api/api_branch_synchronizer.h"
#include "api/apifunctions.h"

// The branch synchronizer of the presync pipeline, for
// branch_synchronizer_slot() once the platform client is signed in: each
// call runs one full folder-pair synchronisation with its own copy of the
// client.
class presync_branch_synchronizer : public api_branch_synchronizer
{
public:
    explicit presync_branch_synchronizer(const apifunctions& api);

    // Badges are updated, nothing is told of retries, `flag` chooses the
    // system trash for local deletions.
    void synchronize(syncmode::syncmode mode, brinx::override_mode::override_mode override, int task,
                     const std::string& base_path, bool flag, FolderInfoCustom* local,
                     FolderInfoCustom* remote, std::list<raweventbase*>* events) override;

private:
    const apifunctions api;
};
