#pragma once

#include <functional>
#include <string>
#include <vector>

// Every seam the layers leave, as the start-up fills it: its name, how the
// product's implementation is installed, and whether it is installed now.
struct startupseam
{
    std::string name;
    std::function<void()> install;
    std::function<bool()> installed;
};

// The seams in the order they are installed (one line each).
std::vector<startupseam> startup_seams();
// Installs them all, each logged.
void install_startup_seams();
// The windows' seams (setup window, folder tree, tray icon), on the GUI
// thread before the windows start.
void install_window_seams();
// Whether the lock type was set from the platform's configuration.
bool lock_type_from_server_config();
void set_lock_type_from_server_config(bool done);

// Names of the seams (those of the server configuration included) still on
// their default; where windows are shown (the display's, unless told), also
// those of seams_that_only_log().
std::vector<std::string> seams_left_on_default();
std::vector<std::string> seams_left_on_default(bool windows_shown);
// The seams' notices, questions and windows that would only write a log line,
// each asked how it reaches the user ("<seam>.<call>"), and "tray_presence"
// when the main windows started without an icon in the panel.
std::vector<std::string> seams_that_only_log();
