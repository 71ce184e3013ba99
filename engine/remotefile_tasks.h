#pragma once

#include <vector>

// The task registry as the remote file handlers read it (kept apart from the
// platform client's headers).
namespace remotefiletasks {

// The ids of the registered tasks, in registration order.
std::vector<int> ids();
// The task's remote root folder id; false when the task is unknown.
bool remoteRoot(int task, long long& root);

} // namespace remotefiletasks
