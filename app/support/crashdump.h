#pragma once

#include <string>
#include <vector>

// The crash dumps collected into the program's "Dumps" folder: the files the
// fatal-signal handler left there (platform/fatal_signal_dump.h) become dumps
// named after the client version and the crash's date, which the support
// report takes and then removes.
class crashdump
{
public:
    crashdump() = default;
    ~crashdump() = default;

    static const std::string DUMP_HISTORY_FILE;

    // The history file's path (the folder is created).
    static std::string get_dump_history_location();
    // Imports first; then the paths of the collected dumps (regular files of
    // the folder, never the history file nor a file still pending), sorted.
    static std::vector<std::string> crash_dumps_available();
    // Turns the handler's files of earlier processes into collected dumps
    // ("dump-v2.1.25.0-linux-<UTC date>_<n>.crash") and records their names
    // in the history; empty ones (a process that ended without a crash but
    // could not remove its file) are deleted.
    static void import_macos_crash_reports();
    // Names recorded in the history file, appended to `names`.
    static void get_crash_dump_history(std::vector<std::string>& names);
    // Deletes the listed dumps, then the folder when it is empty.
    static void clean_crash_dumps(const std::vector<std::string>& dumps);
};
