#pragma once

// Runs one step as another local user (65534, no groups) through setpriv.

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ruvedtest {

// True when this run can switch users (root, with setpriv installed).
inline bool can_run_unprivileged()
{
    return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0;
}

// Runs `shell -c script sh args...` as user and group 65534 with no other
// groups; returns the exit status (-1 when it could not run). Arguments are
// passed as positional parameters, never inside the script text.
inline int run_unprivileged(const std::string& script, const std::vector<std::string>& args,
                            const std::string& shell = "/bin/sh")
{
    std::vector<std::string> argv = {
        "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", shell, "-c", script, "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& arg : argv)
        raw.push_back(arg.data());
    raw.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        ::execvp(raw[0], raw.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace ruvedtest
