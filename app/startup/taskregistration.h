#pragma once

#include "MiscClasses/syncjob.h"

// The task registry's part of the initialisation (the registry's header and
// the API client's cannot meet in one file).

// Registers the task with its tasksync row; false when the row cannot be read.
bool register_task(const syncjob& task, unsigned long long last_event);
// The task's remote folder is gone: its traces go, the user is told.
void purge_task(const syncjob& task);
bool task_registry_empty();
bool task_registered(int task_id);
