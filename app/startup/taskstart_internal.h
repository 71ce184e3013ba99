#pragma once

// Shared by the steps of one task start on one thread.
namespace taskstart {

// Whether the last first-synchronisation step on this thread handed the disk
// and remote trees to the folder registry (which then owns them).
bool trees_registered();
void set_trees_registered(bool registered);

} // namespace taskstart
