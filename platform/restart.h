#pragma once

#include "platform/single_instance.h"

#include <chrono>
#include <string>
#include <vector>

namespace platform {

// The argument that tells a program started to replace the running one that
// the old process may still hold the instance lock for a moment.
extern const char* const restart_argument;

// How long a restarted program waits for the old process to let go.
constexpr std::chrono::milliseconds restart_wait{60000};

// Starts the program on its own, with the restart argument after the given ones.
bool start_waiting_restart(const std::string& program, std::vector<std::string> arguments);

// Whether the command line carries the restart argument.
bool has_restart_argument(int argc, char** argv);

// Takes the instance lock; while another process holds it, tries again until
// the limit has passed. False when the lock is still held then.
bool acquire_instance_waiting(instance_service& instance, std::chrono::milliseconds limit);

} // namespace platform
