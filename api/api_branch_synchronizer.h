#pragma once

#include "model/branch_synchronizer.h"

// The API subsystem's part of the branch synchronizer: the removal of what
// the events still create. The full synchronisation itself is supplied by
// the presync pipeline, which derives from this class.
class api_branch_synchronizer : public branch_synchronizer
{
public:
    void remove_elements_existing_in_events(const std::string& base_path, FolderInfoCustom* local,
                                            FolderInfoCustom* remote,
                                            const std::list<raweventbase*>& events) override;
};
