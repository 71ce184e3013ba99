/*
 * Records log lines through the observer hook of extensionlog, so that tests can check what was
 * logged. The observer appends under a mutex, since lines may come from other threads, and the
 * queries work on a copy taken under the same mutex.
 */
#pragma once
// What the extension logged while the object lived.
#include "BCFinderExtension/NSLog.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace extensiontest {

class log_capture
{
public:
    log_capture()
    {
        // The observer keeps a pointer to this object, which is why copying is deleted and the
        // destructor takes the observer off before the members go.
        extensionlog::set_observer([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~log_capture() { extensionlog::set_observer(nullptr); }
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    bool has(const std::string& line) { return count(line) > 0; }
    // For lines written right after a reply is handed over.
    bool wait_for(const std::string& line)
    {
        // Up to 100 pauses of 5 ms, about half a second, then one last look.
        for (int i = 0; i < 100 && !has(line); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return has(line);
    }
    std::size_t count(const std::string& line)
    {
        // lines() takes the mutex itself, so a caller must not hold it already.
        const std::vector<std::string> all = lines();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
    }
    bool has_prefix(const std::string& prefix)
    {
        for (const std::string& line : lines())
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace extensiontest
