#pragma once

#include "storage/SyncTask.h"

#include <optional>
#include <vector>

// The task registry as the executor's folder handlers read it, kept apart
// from the platform client's headers.
namespace task_lookup {

std::optional<SyncTask> task(int id);
// Registered tasks in registration order.
std::vector<SyncTask> tasks();

} // namespace task_lookup
