#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace strictnumber {

// The value of a text made only of decimal digits (leading zeros allowed),
// when it is at most `largest`. A sign, a space, a letter, an empty text or
// an overflow gives nothing: a command-line id never wraps or half-reads.
std::optional<std::uint64_t> read(const std::string& text, std::uint64_t largest);

} // namespace strictnumber
