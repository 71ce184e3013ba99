#pragma once

#include "storage/foldertreeservice.h"

// The folder-tree service of the database facade, answered by the task
// folder caches. The facade may be called from inside a locked operation of
// the caches: the base directory is then read under the lock already held.
class foldertree_registry : public foldertreeservice
{
public:
    std::string get_base_directory(int task_id) const override;

    // Registers an instance as the facade's folder-tree service.
    static void install();
};
