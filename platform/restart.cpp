/*
 * Passes the instance lock from an old process to its replacement: the new one is launched with a
 * marker argument, can recognise it on its command line, and polls for the lock.
 */
#include "platform/restart.h"

#include "platform/services.h"

#include <cstring>
#include <thread>

namespace platform {

const char* const restart_argument = "--restarted";

bool start_waiting_restart(const std::string& program, std::vector<std::string> arguments)
{
    arguments.emplace_back(restart_argument);
    return services().launcher()->start_detached(program, arguments);
}

bool has_restart_argument(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && std::strcmp(argv[i], restart_argument) == 0)
            return true;
    return false;
}

bool acquire_instance_waiting(instance_service& instance, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Trying before looking at the clock gives one attempt even with a limit of 0. With 250 ms
        // the attempts fall at about 0, 100, 200 and 300 ms.
        if (instance.acquire())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace platform
