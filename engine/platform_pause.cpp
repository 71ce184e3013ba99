/*
 * Keeps one process-wide record of the platform's pause and applies it to the transfers and the
 * connection state. begin() notes whether it stopped the transfers itself, and end() restarts them
 * only in that case. The mutex is held through the calls to both managers, so these must not call
 * back into this namespace on the same thread.
 */
#include "engine/platform_pause.h"

#include "api/apimanager.h"
#include "engine/enginelog.h"
#include "http/connectionspeedmanager.h"

#include <mutex>

namespace platformpause {

namespace {

struct state
{
    std::mutex mutex;
    bool in_force = false;
    bool paused_transfers = false; // the pause stopped them, its end restarts them
};

state& held()
{
    static state instance;
    return instance;
}

} // namespace

void begin()
{
    std::lock_guard<std::mutex> lock(held().mutex);
    ConnectionSpeedManager* transfers = ConnectionSpeedManager::get_instance();
    // A repeated begin() must not look again: it would find the transfers stopped by the first
    // one, record false, and end() would then leave them stopped.
    if (!held().in_force) {
        held().in_force = true;
        held().paused_transfers = !transfers->are_transfers_paused();
        if (held().paused_transfers)
            transfers->pause_transfers();
    }
    apimanager::get_instance()->set_paused(true);
    enginelog::info("[NEvt] Mise en pause demandee par la plateforme, transferts suspendus");
}

void end()
{
    std::lock_guard<std::mutex> lock(held().mutex);
    if (!held().in_force) {
        enginelog::info("[NEvt] Fin de mise en pause sans pause en cours");
        return;
    }
    held().in_force = false;
    ConnectionSpeedManager* transfers = ConnectionSpeedManager::get_instance();
    if (held().paused_transfers && transfers->are_transfers_paused())
        transfers->unpause_transfers();
    held().paused_transfers = false;
    // If the transfers were paused before the order and still are, the connection state goes on
    // reading paused.
    apimanager::get_instance()->set_paused(transfers->are_transfers_paused());
    enginelog::info("[NEvt] Fin de la mise en pause demandee par la plateforme, reprise des transferts");
}

bool in_force()
{
    std::lock_guard<std::mutex> lock(held().mutex);
    return held().in_force;
}

} // namespace platformpause
