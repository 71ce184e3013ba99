#pragma once

#include <string>

// The task registry's flags used by the task start (kept apart from the
// platform client's headers).
namespace taskflags {

bool synced_once(int task);
void set_full_sync(bool flag, int task);
void set_can_start_full_sync(int task, bool flag);
// The priority text of the task's reinitialisation direction.
std::string reinit_priority(const std::string& path);
void update_task_id(const std::string& path, int task);
void set_sync_stage(int task, int stage);
// A resume that found the task's caches untrustworthy asks its start to go
// on with a first synchronisation instead of ending; taken once.
void request_reinitialisation(int task);
bool take_reinitialisation(int task);

} // namespace taskflags
