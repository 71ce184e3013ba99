/*
 * Queues overlay states in a locked list and signals each addition to a slot that clears the whole
 * list. The single instance is built on first use and lives in its own thread, which decides how
 * the signal is delivered.
 */
#include "model/OverlayManager.h"

#include "model/FolderInfoCustom.h"

#include <QThread>

OverlayManager::OverlayManager()
{
    connect(this, &OverlayManager::stateAdded, this, &OverlayManager::applyPendingStates);
}

OverlayManager* OverlayManager::getInstance()
{
    static OverlayManager* instance = [] {
        auto* manager = new OverlayManager();
        // Never started: the process keeps both for its whole life.
        static QThread thread;
        manager->moveToThread(&thread);
        return manager;
    }();
    return instance;
}

void OverlayManager::setState(QString const& path, OverlayState state)
{
    getInstance()->addPendingState(OverlayInfo{normalizePathForOS(path), state});
}

void OverlayManager::addPendingState(OverlayInfo const& info)
{
    // Announced under the lock, as the list changes.
    const auto pending = pending_.lock();
    pending->append(info);
    // The receiver belongs to another thread, so the automatic connection queues the slot; a
    // direct call would ask for the list's lock while this method still holds it.
    emit stateAdded();
}

int OverlayManager::pendingCount() const
{
    return pending_.size();
}

void OverlayManager::applyPendingStates()
{
    pending_.lock()->clear();
}
