#pragma once

#include <string>

namespace platform {

// Whether the user running this process belongs to the named group, as its
// primary group or as a supplementary one. False for an unknown group.
bool current_user_in_group(const std::string& group);

// The name of the user running this process; empty when it has none.
std::string current_user_name();

} // namespace platform
