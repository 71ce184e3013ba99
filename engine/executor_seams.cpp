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

// One slot per seam, told apart by its type.
template <typename Seam> Seam& slot()
{
    static Seam installed;
    return installed;
}

template <typename Seam> Seam copyOf()
{
    std::lock_guard<std::mutex> lock(seamMutex());
    return slot<Seam>();
}

template <typename Seam> void put(Seam value)
{
    std::lock_guard<std::mutex> lock(seamMutex());
    slot<Seam>() = std::move(value);
}

} // namespace

void installClock(clock now)
{
    put(std::move(now));
}

bool clockInstalled()
{
    return static_cast<bool>(copyOf<clock>());
}

qint64 nowMs()
{
    const clock now = copyOf<clock>();
    return now ? now() : QDateTime::currentMSecsSinceEpoch();
}

void installMoveRefusedWarning(move_refused_warning warn)
{
    put(std::move(warn));
}

bool moveRefusedWarningInstalled()
{
    return static_cast<bool>(copyOf<move_refused_warning>());
}

bool moveRefusedWarningIs(void (*warn)(const std::string& path))
{
    std::lock_guard<std::mutex> lock(seamMutex());
    using function = void (*)(const std::string&);
    const function* installed = slot<move_refused_warning>().target<function>();
    return installed != nullptr && *installed == warn;
}

void warnMoveRefused(const std::string& path)
{
    const move_refused_warning warn = copyOf<move_refused_warning>();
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
    put(std::move(source));
}

bool serverConfigInstalled()
{
    return static_cast<bool>(copyOf<server_config_source>());
}

std::shared_ptr<const serverconfig> serverConfig()
{
    const server_config_source source = copyOf<server_config_source>();
    return source ? source() : nullptr;
}

void installErrorRegistry(error_registry_source source)
{
    put(std::move(source));
}

bool errorRegistryInstalled()
{
    return static_cast<bool>(copyOf<error_registry_source>());
}

error_manager* errorRegistry()
{
    const error_registry_source source = copyOf<error_registry_source>();
    return source ? source() : error_manager::get_instance();
}

} // namespace executor_seams
