#pragma once

#include <string>

// Values that end up in request header lines or on the wire to a proxy: a CR
// or LF inside one would start a line of its own.
namespace header_text {

bool has_line_break(const std::string& text);
// The text without any CR or LF.
std::string without_line_breaks(const std::string& text);
// The text without any control character (CR, LF, tab, NUL, DEL and the rest).
std::string without_controls(const std::string& text);

} // namespace header_text
