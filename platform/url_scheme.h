#pragma once

#include "platform/launcher.h"

#include <string>
#include <vector>

namespace platform {

// The schemes whose URLs the desktop hands to us (the sign-in callback).
const std::vector<std::string>& callback_schemes();

// The text of the .desktop entry that makes the desktop start `program` with
// a callback URL as its argument.
std::string url_handler_entry(const std::string& program);

// Writes the entry as `<applications_dir>/<desktop_file>` and registers it as
// the handler of every callback scheme through xdg-mime. False when the file
// could not be written or a registration failed.
bool register_url_handler(launcher_service& launcher, const std::string& program,
                          const std::string& applications_dir,
                          const std::string& desktop_file = "brindlecove-ruved-url.desktop");

} // namespace platform
