#pragma once

// Text from outside (names, authors, platform messages) inside a log line.

#include <string>
#include <string_view>

namespace logtext {

// True when the UTF-8 text holds a character that would end, rewrite or
// colour a log line: C0 controls but the tab, DEL, C1 controls and the
// Unicode line and paragraph separators.
bool has_controls(std::string_view text);

// The text with each such character written as a visible escape ("\n",
// "\r", "\x1b", "\u2028"), so one call stays one line.
std::string escaped(std::string_view text);

} // namespace logtext
