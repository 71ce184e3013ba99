#pragma once

#include "MiscClasses/syncjob.h"

#include <functional>
#include <string>

class apifunctions;

// The start of one sync task at initialisation. The task start (caches,
// remote tree, first synchronisation, comparison with the disk) installs its
// own; until then a task gets its path states and, in the modes that watch
// the disk, its folder watcher.
using task_starter = std::function<bool(const syncjob& task, const apifunctions& api,
                                        const std::string& account_id, bool secure_compare)>;
void set_task_starter(task_starter starter);
bool task_starter_installed();
