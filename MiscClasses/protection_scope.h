#pragma once

#include <string>

// Where the client may change a file's protection (mode, protection list,
// immutable flag): strictly inside a task folder, reached without any
// symbolic link below that folder. A link in a task could otherwise carry a
// platform lock or a right onto a file elsewhere on the disk. The task
// folders are registered as their trees are loaded.
namespace protection_scope {

void add_task_folder(int task, const std::string& folder);
void remove_task_folder(int task);
void clear();

// True when `path` lies strictly inside one of the registered task folders
// (after "." and ".." are resolved) and every component below that folder,
// the last included, exists and is not a symbolic link.
bool allows(const std::string& path);
// The same against one given task folder.
bool allows(const std::string& task_folder, const std::string& path);

} // namespace protection_scope
