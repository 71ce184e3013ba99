#pragma once

#include <functional>

// The program's entry to the badge helper. On Linux there is no helper to
// set up: it counts as installed and loaded, and nothing is run.
class helpermethods
{
public:
    static bool helper_status(bool& installed, bool& loaded);
    static bool install_or_update_helper(bool update);
    static bool load_helper();
    static bool unload_helper();
    // Prints "OS Version is: M.m.p" and tells whether the system is
    // supported.
    // Kept for the start-up's system check; nothing calls it on Linux.
    static bool is_os_supported();

    // A macOS version source for tests; the rule "10.9 or later" applies
    // only to its answers. Without one every Linux system is supported.
    using version_source = std::function<void(int& major, int& minor, int& patch)>;
    static void set_version_source(version_source source);
};
