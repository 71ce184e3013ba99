/*
 * Holds the process-wide start-up values in one object behind one mutex. Getters return copies
 * made under the lock, so a caller keeps a consistent value while another thread sets a new one.
 */
#include "api/runtimecontext.h"

#include <mutex>

namespace {

struct context_values
{
    std::mutex mutex;
    bool service = false;
    std::string platform_version;
    std::shared_ptr<const serverconfig> config;
    std::string client_id = runtimecontext::default_oauth_client_id();
};

// Built on first use, which C++ makes thread-safe, so it also works during the initialisation of
// other static objects.
context_values& values()
{
    static context_values held;
    return held;
}

} // namespace

// Takes no lock: the string does not change, and callers use it while already holding the mutex,
// which is not recursive.
const std::string& runtimecontext::default_oauth_client_id()
{
    static const std::string id = "3fa9c07e52b1d84f6e0a97c3b25d18e4f7a06c9d3b8e21f5a4c7d09e6b1f2a38";
    return id;
}

bool runtimecontext::is_launched_as_service()
{
    std::lock_guard<std::mutex> lock(values().mutex);
    return values().service;
}

void runtimecontext::set_launched_as_service(bool service)
{
    std::lock_guard<std::mutex> lock(values().mutex);
    values().service = service;
}

std::string runtimecontext::platform_version()
{
    std::lock_guard<std::mutex> lock(values().mutex);
    return values().platform_version;
}

void runtimecontext::set_platform_version(const std::string& version)
{
    std::lock_guard<std::mutex> lock(values().mutex);
    values().platform_version = version;
}

// The caller shares ownership, so a configuration it is reading survives a later replacement or
// reset().
std::shared_ptr<const serverconfig> runtimecontext::server_config()
{
    std::lock_guard<std::mutex> lock(values().mutex);
    return values().config;
}

void runtimecontext::set_server_config(std::shared_ptr<const serverconfig> config)
{
    std::lock_guard<std::mutex> lock(values().mutex);
    values().config = std::move(config);
}

std::string runtimecontext::oauth_client_id()
{
    std::lock_guard<std::mutex> lock(values().mutex);
    return values().client_id;
}

// An empty setting selects the default, so the stored identifier is not left blank.
void runtimecontext::set_oauth_client_id(const std::string& id)
{
    std::lock_guard<std::mutex> lock(values().mutex);
    values().client_id = id.empty() ? default_oauth_client_id() : id;
}

// Assigns the fields directly because the setters would lock the same mutex again and deadlock.
// Keep these values in step with the initialisers of context_values.
void runtimecontext::reset()
{
    std::lock_guard<std::mutex> lock(values().mutex);
    values().service = false;
    values().platform_version.clear();
    values().config.reset();
    values().client_id = default_oauth_client_id();
}
