#pragma once

#include <string>

// Where the client may undo a change on disk: strictly inside the task's
// folder, on a clean absolute path, and through no symbolic link between the
// task's folder and the item (the item itself may be a link: renaming or
// trashing it touches the link only).
bool revert_path_allowed(const std::string& base, const std::string& path);
