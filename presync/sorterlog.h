#pragma once

#include "MiscClasses/loggingtypes.h"

#include <cstdint>
#include <string>

class rawlocalevent;

// Log lines and lock notices of the sorter's local handlers.
namespace sorterlog {

// The key's text filled with the path, the task and the event number.
void event_line(const char* key, const rawlocalevent& event, LoggingLevel level);
// The same with "???" for the unknown folder id after the path.
void event_line_unknown_folder(const char* key, const rawlocalevent& event, LoggingLevel level,
                               const std::string& path);
// The key's text filled with the path and the event number only.
void path_line(const char* key, const rawlocalevent& event, LoggingLevel level);
// A lock notice for the GUI: the header filled with the file's name, then
// the reason; not sent for automatic requests.
void lock_notice(const char* header, const char* reason, const rawlocalevent& event, bool automatic);

} // namespace sorterlog
