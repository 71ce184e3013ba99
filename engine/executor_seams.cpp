#include "engine/executor_seams.h"

#include "MiscClasses/internationalizationmanager.h"
#include "engine/enginelog.h"
#include "errors/error_manager.h"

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

server_config_source& configSlot()
{
    static server_config_source slot;
    return slot;
}

error_registry_source& registrySlot()
{
    static error_registry_source slot;
    return slot;
}

template <typename Slot> Slot copyOf(Slot& slot)
{
    std::lock_guard<std::mutex> lock(seamMutex());
    return slot;
}

template <typename Slot> void put(Slot& slot, Slot value)
{
    std::lock_guard<std::mutex> lock(seamMutex());
    slot = std::move(value);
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

void installServerConfig(server_config_source source)
{
    put(configSlot(), std::move(source));
}

bool serverConfigInstalled()
{
    return static_cast<bool>(copyOf(configSlot()));
}

std::shared_ptr<const serverconfig> serverConfig()
{
    const server_config_source source = copyOf(configSlot());
    return source ? source() : nullptr;
}

void installErrorRegistry(error_registry_source source)
{
    put(registrySlot(), std::move(source));
}

bool errorRegistryInstalled()
{
    return static_cast<bool>(copyOf(registrySlot()));
}

error_manager* errorRegistry()
{
    const error_registry_source source = copyOf(registrySlot());
    return source ? source() : error_manager::get_instance();
}

} // namespace executor_seams
