#pragma once

#include <string>

namespace extensionpaths {

// Absolute, links resolved where the path exists, "." and ".." removed, no
// trailing "/".
std::string normalised(const std::string& path);
// Whether `path` is `folder` or below it, both already normalised.
bool inside(const std::string& path, const std::string& folder);
// Something is there (links followed).
bool exists(const std::string& path);
std::string lastComponent(const std::string& path);
// The path without its last component; "/" for a top-level item.
std::string parent(const std::string& path);

} // namespace extensionpaths
