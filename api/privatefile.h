#pragma once

#include <string>

class fileaccess;

// Files of the client's own in its private temporary folders: created anew
// (never through a link, never reusing a file someone else made) with mode 0600.
namespace privatefile {

bool exists(const std::string& path);
void remove(const std::string& path);
// An empty file in place of whatever was at the path, left open in `file`
// for reading and writing under an exclusive lock (the caller closes it).
bool create_open(const std::string& path, fileaccess& file);
// The same only where nothing stands at the path: false when the file could
// not be made, with `taken` true when something is there (left as it is).
bool create_new(const std::string& path, fileaccess& file, bool& taken);
// A new private file at `destination` with the bytes of `source`; on failure nothing is left.
bool copy(const std::string& source, const std::string& destination);
// Empties or creates a destination in a task folder (not through a link).
bool empty_destination(const std::string& path);

} // namespace privatefile
