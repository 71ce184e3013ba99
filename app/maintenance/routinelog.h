#pragma once

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"

#include <functional>
#include <string>

// How the maintenance routines report: translated lines in the program log
// only, never on the GUI bus, and a pause after the closing line so that the
// log writer has flushed before the process ends.
namespace routinelog {

void line(LoggingLevel level, const std::string& text);

// The text of `key` with each "%s" filled in turn, logged at `level`.
template <typename... Args> void key(LoggingLevel level, const std::string& key, const Args&... args)
{
    line(level, internationalizationmanager::get_instance()->get_translation_for(key, args...));
}

// The text of a key alone (used as an argument of another line).
std::string text(const std::string& key);

// The closing line of a routine, then the pause.
void footer();

// How the pause waits; tests record the delay instead of sleeping.
std::function<void(int milliseconds)>& pause();

constexpr int pause_ms = 2000;

} // namespace routinelog
