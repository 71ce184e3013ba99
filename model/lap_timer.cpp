/*
 * Measures a run by difference: the constructor keeps a steady-clock reading and the process's
 * user and system seconds, and stop() subtracts them from fresh readings.
 */
#include "model/lap_timer.h"

#include <cstdio>
#include <sys/resource.h>

namespace {

// RUSAGE_SELF sums the threads of the process, so the percentage can pass 100: 3 s of CPU in 2 s
// of wall gives 150.0%.
void process_times(double& user, double& system)
{
    struct rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    user = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
    system = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

} // namespace

lap_timer::lap_timer() : wall_(std::chrono::steady_clock::now())
{
    process_times(user_, system_);
}

std::string lap_timer::stop() const
{
    double user = 0, system = 0;
    process_times(user, system);
    user -= user_;
    system -= system_;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
    const double cpu = user + system;
    char text[160];
    // Guards the division.
    if (wall > 0)
        std::snprintf(text, sizeof text, "%.6fs wall, %.6fs user + %.6fs system = %.6fs CPU (%.1f%%)", wall,
                      user, system, cpu, cpu / wall * 100.0);
    else
        std::snprintf(text, sizeof text, "%.6fs wall, %.6fs user + %.6fs system = %.6fs CPU (n/a%%)", wall,
                      user, system, cpu);
    return text;
}
