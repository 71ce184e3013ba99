#include "engine/transfer_slot.h"

#include <mutex>

namespace transfer_pool {
namespace {

std::mutex& guard()
{
    static std::mutex mutex;
    return mutex;
}

factory& current()
{
    static factory installedFactory;
    return installedFactory;
}

} // namespace

void install(factory make)
{
    std::lock_guard<std::mutex> lock(guard());
    current() = std::move(make);
}

bool installed()
{
    std::lock_guard<std::mutex> lock(guard());
    return static_cast<bool>(current());
}

std::unique_ptr<transfer_slot> make()
{
    factory chosen;
    {
        std::lock_guard<std::mutex> lock(guard());
        chosen = current();
    }
    return chosen ? chosen() : nullptr;
}

namespace {

announcements& currentCalls()
{
    static announcements calls;
    return calls;
}

} // namespace

void install_announcements(announcements calls)
{
    std::lock_guard<std::mutex> lock(guard());
    currentCalls() = std::move(calls);
}

bool announcements_installed()
{
    std::lock_guard<std::mutex> lock(guard());
    return static_cast<bool>(currentCalls().start_download);
}

announcements current_announcements()
{
    std::lock_guard<std::mutex> lock(guard());
    return currentCalls();
}

} // namespace transfer_pool
