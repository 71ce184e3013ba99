#pragma once

#include <cstdlib>
#include <string>

// Points HOME, the XDG folders and TMPDIR at a fresh folder under /tmp, so a
// benchmark's databases and files stay out of the user's own; empty when the
// folder could not be made.
inline std::string make_bench_home(const std::string& prefix)
{
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    ::setenv("HOME", pattern.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (pattern + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (pattern + "/.cache").c_str(), 1);
    ::setenv("TMPDIR", pattern.c_str(), 1);
    return pattern;
}
