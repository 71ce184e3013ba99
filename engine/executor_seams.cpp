#include "engine/executor_seams.h"

#include "MiscClasses/internationalizationmanager.h"
#include "engine/enginelog.h"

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

move_refused_warning& warningSlot()
{
    static move_refused_warning slot;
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

void installMoveRefusedWarning(move_refused_warning warn)
{
    std::lock_guard<std::mutex> lock(seamMutex());
    warningSlot() = std::move(warn);
}

bool moveRefusedWarningInstalled()
{
    std::lock_guard<std::mutex> lock(seamMutex());
    return static_cast<bool>(warningSlot());
}

bool moveRefusedWarningIs(void (*warn)(const std::string& path))
{
    std::lock_guard<std::mutex> lock(seamMutex());
    using function = void (*)(const std::string&);
    const function* installed = warningSlot().target<function>();
    return installed != nullptr && *installed == warn;
}

void warnMoveRefused(const std::string& path)
{
    move_refused_warning warn;
    {
        std::lock_guard<std::mutex> lock(seamMutex());
        warn = warningSlot();
    }
    if (warn) {
        warn(path);
        return;
    }
    enginelog::info(internationalizationmanager::get_instance()->get_translation_for(
                        "WARNING_FOLDER_MOVE_FORBIDDEN_BY_SERVER", path),
                    guilogging::ERROR);
}

} // namespace executor_seams
