/*
 * Re-reads a whole file every 20 ms until a text shows up in it or the scaled deadline passes.
 */
#include "tests/support/file_wait.h"

#include "tests/support/time_factor.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace ruvedtest {

std::string wait_for_content(const std::string& path, const std::string& needle, int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + scaled(std::chrono::milliseconds(timeout_ms));
    std::string content;
    for (;;) {
        // Opened afresh on each pass, so a file that does not exist yet reads as empty text.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream buffer;
        buffer << in.rdbuf();
        content = buffer.str();
        // The text is looked for before the clock is, so a timeout of 0 still gets one full read.
        if (content.find(needle) != std::string::npos || std::chrono::steady_clock::now() >= deadline)
            return content;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace ruvedtest
