#pragma once

#include "MiscClasses/syncjob.h"

#include <string>
#include <vector>

class apifunctions;

// Whether a new task may stand beside the configured ones: its local folder
// and its remote folder must neither be, contain nor lie inside another
// task's, and its local folder must keep clear of the program's own folders
// (a task there syncs what the program itself keeps writing).
namespace taskoverlap {

// Why the task is refused, for the log; "" when it may be added. A platform
// that cannot tell whether the remote folders nest refuses it too.
std::string conflict(const std::string& local, long long remote, const std::vector<syncjob>& tasks,
                     const std::vector<std::string>& own_folders, const apifunctions& api);

} // namespace taskoverlap
