#pragma once

#include <string>

namespace platform {

// A fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes the signal,
// its address and a raw backtrace into a file opened beforehand in the dumps
// folder, then ends the process as the signal would have. The handler does
// only what is safe inside a signal handler; the next start turns the file
// into a crash report. One per process; the file goes again at a normal end
// when nothing was written to it.
class fatal_signal_dump
{
public:
    // Files waiting to become reports end with this.
    static const char* const pending_suffix;

    explicit fatal_signal_dump(const std::string& folder);
    ~fatal_signal_dump();
    fatal_signal_dump(const fatal_signal_dump&) = delete;
    fatal_signal_dump& operator=(const fatal_signal_dump&) = delete;

    // False when the file could not be opened (no handler then).
    bool armed() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // The pending file of this process ("" when none is armed).
    static std::string current_path();

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace platform
