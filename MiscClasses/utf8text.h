#pragma once

// UTF-8 checks for text that leaves the program (log lines).

#include <string>
#include <string_view>

namespace utf8text {

// True when the bytes are well-formed UTF-8 (no overlong form, no surrogate,
// nothing above U+10FFFF).
bool is_valid(std::string_view text);

// The text with each byte that is not part of a well-formed sequence read as
// Latin-1, the usual source of such bytes (a name from an old disk, a system
// message in a Latin-1 locale): "d\xe9j\xe0" becomes "déjà".
std::string repaired(std::string_view text);

} // namespace utf8text
