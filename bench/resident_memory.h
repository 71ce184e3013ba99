#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

// This process's resident memory in KiB, -1 when /proc does not say.
inline long resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}
