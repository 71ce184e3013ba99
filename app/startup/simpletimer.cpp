/*
 * Measures one stretch of work at a time: start() notes the wall and CPU clocks, stop() subtracts
 * them from new readings and formats the differences.
 */
#include "app/startup/simpletimer.h"

#include <iomanip>

#include <sys/resource.h>

simpletimer::cpu_times simpletimer::cpu_now()
{
    rusage usage{};
    // Counts the CPU time of all the process's threads, not just the caller's.
    getrusage(RUSAGE_SELF, &usage);
    cpu_times times;
    times.user =
        static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
    times.system =
        static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
    return times;
}

void simpletimer::start()
{
    // str() empties the text of the last report; clear() only resets the error flags, so both are
    // needed.
    stream_.str(std::string());
    stream_.clear();
    running_ = true;
    wall_start_ = std::chrono::steady_clock::now();
    cpu_start_ = cpu_now();
}

std::string simpletimer::stop()
{
    if (!running_)
        return std::string();
    running_ = false;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start_).count();
    const cpu_times now = cpu_now();
    const double user = now.user - cpu_start_.user;
    const double system = now.system - cpu_start_.system;
    const double total = user + system;
    stream_ << std::fixed << std::setprecision(6) << ' ' << wall << "s wall, " << user << "s user + "
            << system << "s system = " << total << "s CPU (";
    // Several busy threads can pass 100: 0.4s of CPU in 0.2s of wall time gives 200.0. A zero wall
    // time would divide by zero.
    if (wall > 0)
        stream_ << std::setprecision(1) << total / wall * 100.0;
    else
        stream_ << "n/a";
    stream_ << "%)\n";
    return stream_.str();
}
