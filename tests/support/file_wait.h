#pragma once

#include <string>

namespace ruvedtest {

// Waits until the file holds needle (the log writer flushes on its own
// clock) and returns the content; gives up after timeout_ms (times the
// run's time factor).
std::string wait_for_content(const std::string& path, const std::string& needle, int timeout_ms = 10000);

} // namespace ruvedtest
