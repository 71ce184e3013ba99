#pragma once

#include <optional>
#include <string>

namespace init {

// The file that asks this start for a service installation: in the desktop
// folder's parent, named after the desktop folder with the Windows-style
// tail "\Brindlecove Ruved\service.ini" (one file name, backslashes and all).
std::string service_leftover_path();

// Reads the file when there is one, each line into the log. On the line
// "runasservice = true": with the configuration locked, the error is shown
// and the file stays (exit code 1); otherwise the service installer beside
// the program is started and the file goes (exit code 0). Without that line
// the file goes and the start goes on (no code).
std::optional<int> handle_service_leftover();

} // namespace init
