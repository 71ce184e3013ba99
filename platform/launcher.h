#pragma once

#include <string>
#include <vector>

namespace platform {

class trusted_script;

// Starts programs, always with an argument list (never a shell string).
class launcher_service
{
public:
    virtual ~launcher_service() = default;
    // Starts the program and lets it live on its own.
    virtual bool start_detached(const std::string& program, const std::vector<std::string>& arguments) = 0;
    // Starts the shell on the script's open file ("/dev/fd/N") and the
    // arguments, detached. The script cannot tell its folder from "$0".
    virtual bool start_detached_script(const std::string& shell, const trusted_script& script,
                                       const std::vector<std::string>& arguments) = 0;
    // Runs the program to its end; its exit code, or -1 when it could not run.
    virtual int run(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

class qprocess_launcher : public launcher_service
{
public:
    bool start_detached(const std::string& program, const std::vector<std::string>& arguments) override;
    bool start_detached_script(const std::string& shell, const trusted_script& script,
                               const std::vector<std::string>& arguments) override;
    int run(const std::string& program, const std::vector<std::string>& arguments) override;
};

// False when the program file (after links) is writable by group or others:
// such a program could have been replaced by another user.
bool is_trusted_program(const std::string& program);

// Our own executable (from /proc/self/exe); "" when unknown.
std::string executable_path();

// The folder that holds our own executable (from /proc/self/exe), without "/".
std::string executable_directory();

} // namespace platform
