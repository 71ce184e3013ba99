#pragma once

// Shared by the steps of one task start on one thread.
struct syncjob;

namespace taskstart {

// Undoes a task's start: watcher, folder protection, path states.
void undo_task(const syncjob& task);

// Whether the last first-synchronisation step on this thread handed the disk
// and remote trees to the folder registry (which then owns them).
bool trees_registered();
void set_trees_registered(bool registered);

} // namespace taskstart
