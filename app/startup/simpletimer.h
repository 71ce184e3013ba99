#pragma once

#include <chrono>
#include <sstream>
#include <string>

// Elapsed wall and CPU time of one measurement, as the text of a log line
// (" 0.000123s wall, 0.000000s user + 0.000000s system = 0.000000s CPU (n/a%)").
class simpletimer
{
public:
    // Ends a running measurement without a report and starts a new one.
    void start();
    // The report of the running measurement; "" when none runs.
    std::string stop();

private:
    struct cpu_times
    {
        double user = 0;
        double system = 0;
    };
    static cpu_times cpu_now();

    std::ostringstream stream_;
    bool running_ = false;
    std::chrono::steady_clock::time_point wall_start_;
    cpu_times cpu_start_;
};
