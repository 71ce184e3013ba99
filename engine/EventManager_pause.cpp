// The user's pause as the process loops see it: nothing leaves the queues
// while it holds, except the platform's own pause orders.

#include "engine/EventManager.h"
#include "engine/enginelog.h"
#include "http/connectionspeedmanager.h"

namespace {

bool isPauseOrder(const remote_ptr& event)
{
    return event && event->getEventType() == RemoteEventEntity::Pause;
}

} // namespace

bool EventManager::heldByPause(bool remote)
{
    if (!ConnectionSpeedManager::get_instance()->are_transfers_paused()) {
        if (pauseMarked) {
            pauseMarked = false;
            neighbours_.access->mark_resumed();
        }
        return false;
    }
    if (remote && remoteEventList.find_first(isPauseOrder))
        return false;
    neighbours_.access->mark_paused();
    pauseMarked = true;
    enginelog::info("[DBG] Transfert mis en pause par l'utilisateur...");
    return true;
}

void EventManager::afterPauseRound(std::function<void()> work)
{
    neighbours_.scheduler->after(PAUSE_ROUND_MS, this, [this, work] {
        if (!stopping.load())
            work();
    });
}

QList<remote_ptr> EventManager::takePauseOrders()
{
    QList<remote_ptr> orders;
    remoteEventList.with_list([&orders](QList<remote_ptr>& list) {
        for (auto it = list.begin(); it != list.end();) {
            if (isPauseOrder(*it)) {
                orders.append(*it);
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    });
    return orders;
}
