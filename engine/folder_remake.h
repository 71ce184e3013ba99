#pragma once

#include <string>

class EventManager;

// Makes a folder the trees still know again on disk, with those of its
// parents that are gone, from the highest down, each announced as the
// client's own creation. Each is checked before it is made, so no link
// leads the making out of the task folder. True when the folder is there
// afterwards, reached through real folders only.
bool remake_folder_path(EventManager& manager, int task, const std::string& base, const std::string& path);
