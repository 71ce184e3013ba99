#pragma once

// The task registry seen from tests that also include the platform client
// (whose response type clashes with the registry's header).
#include "storage/SyncTask.h"

#include <string>

namespace enginetest {

void register_task(int id, const std::string& localPath, SyncDirection direction);
void unregister_task(int id);

} // namespace enginetest
