#include "engine/EventManager.h"

#include "engine/enginelog.h"

#include <algorithm>
#include <chrono>

void EventManager::stopEngineThreads()
{
    setStopping(true);
    if (neighbours_.connection)
        neighbours_.connection->stop();
    if (neighbours_.listener && !neighbours_.listener->stop(LISTENER_STOP_WAIT_MS))
        enginelog::warn("[DBG] Lecture du flux d'evenements encore en cours a l'arret");
    // A batch still running would use the network and the databases while
    // the process ends.
    if (neighbours_.remote_worker)
        neighbours_.remote_worker->wait_idle();
    if (neighbours_.local_worker)
        neighbours_.local_worker->wait_idle();
    // So would a transfer, with the singletons it uses torn down under it.
    stopTransfers(TRANSFER_STOP_WAIT_MS);
    for (const auto& slot : transferDispatch_.pool())
        slot->endIdleThread();
}

bool EventManager::stopTransfers(int boundMs)
{
    // Every request first, so that the transfers wind down together.
    for (const auto& slot : transferDispatch_.pool())
        if (slot->currentlyRunning())
            slot->interrupt();
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(boundMs);
    int left = 0;
    for (const auto& slot : transferDispatch_.pool()) {
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (!slot->waitStopped(static_cast<int>(std::max<long long>(remaining, 0))))
            ++left;
    }
    if (left != 0)
        enginelog::warn("[DBG] Transferts encore en cours a l'arret : " + std::to_string(left));
    return left == 0;
}
