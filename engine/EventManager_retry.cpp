// Failed remote events: the retry count per calendar day, the two waiting
// lists and their reloads. Everything here runs on the coordinator's thread.

#include "engine/EventManager.h"
#include "engine/enginelog.h"
#include "storage/databasesynchronisation.h"

void EventManager::handleRemoteEventError(const remote_ptr& event)
{
    manageRetrySystem(event);
}

bool EventManager::manageRetrySystem(const remote_ptr& event)
{
    if (event->getEventId() == 0)
        return false;
    auto* db = databasesynchronisation::get_instance();
    const QDateTime today = now();
    if (event->getLastRetryDateStr().empty()) {
        event->setLastRetryDate(today);
        event->setRetryCounter(event->getRetryCounter() + 1);
        db->updateEvent(*event);
    } else if (event->getRetryCounter() >= 3) {
        event->dropEvent();
        db->updateEvent(*event);
        return true;
    } else if (event->getLastRetryDate().date() != today.date()) {
        event->setLastRetryDate(today);
        event->setRetryCounter(event->getRetryCounter() + 1);
        db->updateEvent(*event);
    } else if (event->getStatus()) {
        db->updateEvent(*event);
    }
    if (event->getErrorType() == PROXY_BUSY_ERROR)
        addProxyDelayedRemoteEventList(event);
    else
        addDelayedRemoteEventList(event);
    return true;
}

void EventManager::manageRetrySystem(const local_ptr&) {}

void EventManager::addDelayedRemoteEventList(const remote_ptr& event)
{
    if (event->getEventId() == 0 || event->getStatus())
        return;
    for (const remote_ptr& listed : delayedRemoteEventList)
        if (listed->getEventId() == event->getEventId())
            return;
    event->setMaxAttempt(1);
    delayedRemoteEventList.append(event);
    enginelog::info("[NEvt] L'evenement evid=" + std::to_string(event->getEventId()) +
                    " a ete place dans la file d'attente des evenements distants delayes (" +
                    std::to_string(delayedRemoteEventList.size()) + ")");
}

void EventManager::addDelayedRemoteEventList(QList<remote_ptr>& events)
{
    bool appended = false;
    for (const remote_ptr& event : events) {
        if (!event)
            continue;
        if (event->getEventId() != 0 && !event->getStatus()) {
            event->setMaxAttempt(1);
            delayedRemoteEventList.append(event);
            appended = true;
            // A drop by the retry decision is final: the reload must not
            // bring the event back to life.
            if (manageRetrySystem(event) && event->getStatus())
                delayedRemoteEventList.removeAll(event);
        } else if (event->getEventId() == 0 && event->getRelatedEventId() != 0) {
            databasesynchronisation::get_instance()->updateEvent(event->getRelatedEventId(), true,
                                                                 event->getTaskId(), 0, now(), false);
        }
    }
    if (appended)
        enginelog::info("[NEvt] " + std::to_string(events.size()) +
                        " evenements ont ete places dans la liste des evenements distants delayes (" +
                        std::to_string(delayedRemoteEventList.size()) + ")");
}

void EventManager::addProxyDelayedRemoteEventList(const remote_ptr& event)
{
    if (event->getStatus())
        return;
    proxyDelayedRemoteEventList.append(event);
    enginelog::info("[NEvt] L'evenement evid=" + std::to_string(event->getEventId()) +
                    " a ete place dans la file d'attente des evenements distants proxy_cache delayes (" +
                    std::to_string(proxyDelayedRemoteEventList.size()) + ")");
}

void EventManager::loadDelayedEventList()
{
    for (const remote_ptr& event : delayedRemoteEventList)
        event->resetEventAttempt();
    for (const local_ptr& event : delayedLocalEventList)
        event->resetEventAttempt();
    QList<remote_ptr> remote;
    remote.swap(delayedRemoteEventList);
    addRemoteEventList(remote);
    QList<local_ptr> local;
    local.swap(delayedLocalEventList);
    addLocalEventList(local);
}

void EventManager::loadProxyDelayedEventList()
{
    QList<remote_ptr> events;
    events.swap(proxyDelayedRemoteEventList);
    for (const remote_ptr& event : events) {
        event->resetEventAttempt();
        if (event->isInitEvent())
            addNewSyncEvent(event);
        else
            addRemoteEvent(event);
    }
}
