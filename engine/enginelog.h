#pragma once

#include "MiscClasses/loggingtypes.h"

#include <functional>
#include <string>

// The engine's way into the program log. Tests watch the lines through the
// observer instead of reading the log file back.
namespace enginelog {

using observer = std::function<void(const std::string& text, LoggingLevel level, guilogging::guilogging gui)>;

void info(const std::string& text, guilogging::guilogging gui = guilogging::NO_GUI);
void error(const std::string& text);
// An error line the user interface also shows (or handles as `gui` says).
void error(const std::string& text, guilogging::guilogging gui);
void warn(const std::string& text);
// The translated text of a language key.
std::string tr(const std::string& key);

void set_observer(observer watch);

} // namespace enginelog
