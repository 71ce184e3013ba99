#pragma once

#include "storage/SyncTask.h"

#include <QList>

// The task registry for the executor's files that also speak to the platform
// client (the two headers cannot meet in one file).
namespace task_registry_access {

QList<SyncTask> tasks();

// Forgets the task: its processed event numbers, its task row, its status
// row, and its registration (with its queued events).
void forget(int taskId);

} // namespace task_registry_access
