#pragma once

#include <string>

namespace maintenancepaths {

// True for a folder the reset may wipe: an absolute, non-empty path that,
// once cleaned of "." and "..", lies strictly inside the (absolute) base.
bool removable_inside(const std::string& path, const std::string& base);

} // namespace maintenancepaths
