#pragma once

#include <string>

namespace platform {

// Emulation of the immutable flag: the extended attribute
// "user.brindlecove.immutable" holds the item's mode from before, and the
// write bits are cleared; clearing the flag puts the write bits back. The
// same whether or not the process runs as root. Symbolic links are refused.

extern const char* const immutable_attribute;

// False (result untouched) when the item cannot be read or the file system
// keeps no user attributes.
bool has_immutable(const std::string& path, bool& immutable);
bool set_immutable(const std::string& path, bool on);

} // namespace platform
