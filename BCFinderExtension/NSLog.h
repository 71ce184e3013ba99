#pragma once

#include <functional>
#include <string>

// The extension's own log: one line per call, written to its log file (or to
// standard error until a file is named).
void NSLog(const std::string& line);

namespace extensionlog {

void set_file(const std::string& path);
// Every line also reaches the observer (tests read what was logged).
void set_observer(std::function<void(const std::string&)> observer);

} // namespace extensionlog
