/*
 * Writes log lines to a file or to standard error and hands each to an optional observer, with one
 * mutex guarding all three.
 */
#include "BCFinderExtension/NSLog.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>

namespace {

struct log_state
{
    std::mutex mutex;
    std::ofstream file;
    std::function<void(const std::string&)> observer;
};

// Built on first use, so logging also works while other static objects are being constructed.
log_state& state()
{
    static log_state instance;
    return instance;
}

} // namespace

void NSLog(const std::string& line)
{
    log_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.file.is_open())
        s.file << line << '\n' << std::flush;
    else
        std::cerr << line << '\n';
    // Called with the mutex held, so an observer that calls NSLog would deadlock.
    if (s.observer)
        s.observer(line);
}

namespace extensionlog {

void set_file(const std::string& path)
{
    log_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Opening a stream that is already open fails, hence the close first.
    s.file.close();
    s.file.open(path, std::ios::app);
}

void set_observer(std::function<void(const std::string&)> observer)
{
    log_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.observer = std::move(observer);
}

} // namespace extensionlog
