#pragma once

#include "MiscClasses/serviceslot.h"
#include "MiscClasses/syncjob.h"

#include <string>

class apifunctions;

// The start of one sync task at initialisation. The task start (caches,
// remote tree, first synchronisation, comparison with the disk) installs its
// own; until then a task gets its path states and, in the modes that watch
// the disk, its folder watcher.
class task_starter
{
public:
    virtual ~task_starter() = default;
    virtual bool start_task(const syncjob& task, const apifunctions& api, const std::string& account_id,
                            bool secure_compare) = 0;
};
serviceslot<task_starter>& task_starter_slot();
