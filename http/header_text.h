#pragma once

#include <string>
#include <string_view>

// Values that end up in request header lines or on the wire to a proxy: a CR
// or LF inside one would start a line of its own.
namespace header_text {

bool has_line_break(std::string_view text);
// The text without any CR or LF.
std::string without_line_breaks(const std::string& text);
// The text without any control character (CR, LF, tab, NUL, DEL and the rest).
std::string without_controls(const std::string& text);

// Splits a response header line "Name: value" (blanks around both allowed)
// without a regular expression: lines of any length are read in one pass.
// False when the line has no name made of letters, digits, "_" and "-"
// followed by ":".
bool split_header_line(const std::string& line, std::string& name, std::string& value);
// The same, the name and the value left inside `line`.
bool split_header_line(std::string_view line, std::string_view& name, std::string_view& value);
// True when `a` and `b` are the same ASCII text but for letter case.
bool same_name(std::string_view a, std::string_view b);

} // namespace header_text
