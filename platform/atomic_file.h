#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace platform {

// Writes every byte (a write cut by a signal goes on); false on an error.
bool write_all(int fd, const char* data, std::size_t size);

// Writes the whole content to a sibling temporary file (O_EXCL|O_NOFOLLOW),
// syncs it and renames it over `path`: readers see the old or the new file.
bool write_file_atomically(const std::string& path, const std::string& content, mode_t mode);

// Copies `source` the same way: `destination` is replaced by a rename, so a
// link planted there is replaced, never written through. The copy gets the
// source's permission bits.
bool copy_file_atomically(const std::string& source, const std::string& destination);

} // namespace platform
