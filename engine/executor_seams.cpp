#include "engine/executor_seams.h"

#include <QDateTime>
#include <mutex>

namespace executor_seams {
namespace {

std::mutex& seamMutex()
{
    static std::mutex mutex;
    return mutex;
}

clock& clockSlot()
{
    static clock slot;
    return slot;
}

} // namespace

void installClock(clock now)
{
    std::lock_guard<std::mutex> lock(seamMutex());
    clockSlot() = std::move(now);
}

bool clockInstalled()
{
    std::lock_guard<std::mutex> lock(seamMutex());
    return static_cast<bool>(clockSlot());
}

qint64 nowMs()
{
    clock now;
    {
        std::lock_guard<std::mutex> lock(seamMutex());
        now = clockSlot();
    }
    return now ? now() : QDateTime::currentMSecsSinceEpoch();
}

} // namespace executor_seams
