/*
 * Gives the executor its clock, its move warning, the server configuration and the error registry
 * through replaceable slots. Each reader takes a shared pointer from its slot, uses the installed
 * object if there is one and falls back otherwise. Nothing is cached between calls, so a change of
 * slot shows at the next call. The slots are function-local statics, built on first use, so
 * start-up order between files does not matter.
 */
#include "engine/executor_seams.h"

#include "MiscClasses/internationalizationmanager.h"
#include "engine/engine_neighbours.h"
#include "engine/enginelog.h"
#include "errors/error_manager.h"

#include <QDateTime>

namespace executor_seams {

serviceslot<engine_clock>& clock_slot()
{
    static serviceslot<engine_clock> slot;
    return slot;
}

qint64 nowMs()
{
    // The local shared pointer keeps the clock alive for the whole call.
    const std::shared_ptr<engine_clock> clock = clock_slot().get();
    return clock ? clock->now_ms() : QDateTime::currentMSecsSinceEpoch();
}

serviceslot<move_refused_warning>& move_refused_warning_slot()
{
    static serviceslot<move_refused_warning> slot;
    return slot;
}

void warnMoveRefused(const std::string& path)
{
    if (const std::shared_ptr<move_refused_warning> warning = move_refused_warning_slot().get()) {
        warning->warn(path);
        return;
    }
    enginelog::info(internationalizationmanager::get_instance()->get_translation_for(
                        "WARNING_FOLDER_MOVE_FORBIDDEN_BY_SERVER", path),
                    guilogging::ERROR);
}

serviceslot<server_config_source>& server_config_source_slot()
{
    static serviceslot<server_config_source> slot;
    return slot;
}

std::shared_ptr<const serverconfig> serverConfig()
{
    const std::shared_ptr<server_config_source> source = server_config_source_slot().get();
    // Null can also come from an installed source, so callers must test the result either way.
    return source ? source->config() : nullptr;
}

serviceslot<error_registry_source>& error_registry_source_slot()
{
    static serviceslot<error_registry_source> slot;
    return slot;
}

error_manager* errorRegistry()
{
    const std::shared_ptr<error_registry_source> source = error_registry_source_slot().get();
    return source ? source->registry() : error_manager::get_instance();
}

} // namespace executor_seams
