#pragma once

#include <string>

namespace platform {

// The user's desktop folder (XDG_DESKTOP_DIR of the user-dirs file, else
// ~/Desktop), without trailing "/"; "" when no such folder exists.
std::string desktop_directory();

} // namespace platform
