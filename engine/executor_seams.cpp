#include "engine/executor_seams.h"

#include <mutex>

namespace executor_seams {
namespace {

std::mutex& seamMutex()
{
    static std::mutex mutex;
    return mutex;
}

remote_filter& filterSlot()
{
    static remote_filter slot;
    return slot;
}

} // namespace

void installRemoteFilter(remote_filter filter)
{
    std::lock_guard<std::mutex> lock(seamMutex());
    filterSlot() = std::move(filter);
}

bool remoteFilterInstalled()
{
    std::lock_guard<std::mutex> lock(seamMutex());
    return static_cast<bool>(filterSlot());
}

bool isRemoteEventFiltered(const QSharedPointer<RemoteEventEntity>& event)
{
    remote_filter filter;
    {
        std::lock_guard<std::mutex> lock(seamMutex());
        filter = filterSlot();
    }
    return filter && filter(event);
}

} // namespace executor_seams
