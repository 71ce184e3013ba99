#pragma once

#include <string>
#include <vector>

// The crash dumps collected into the program's "Dumps" folder, as the
// support report takes and then removes them.
class crashdump
{
public:
    crashdump() = default;
    ~crashdump() = default;

    static const std::string DUMP_HISTORY_FILE;

    // The history file's path (the folder is created).
    static std::string get_dump_history_location();
    // Paths of the collected dumps (regular files of the folder, never the
    // history file), sorted by name.
    static std::vector<std::string> crash_dumps_available();
    // Deletes the listed dumps; the folder and its history stay.
    static void clean_crash_dumps(const std::vector<std::string>& dumps);
};
