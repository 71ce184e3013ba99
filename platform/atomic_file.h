#pragma once

#include <string>
#include <sys/types.h>

namespace platform {

// Writes the whole content to a sibling temporary file (O_EXCL|O_NOFOLLOW),
// syncs it and renames it over `path`: readers see the old or the new file.
bool write_file_atomically(const std::string& path, const std::string& content, mode_t mode);

} // namespace platform
