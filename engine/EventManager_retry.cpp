// Failed remote events: the retry count per calendar day, the two waiting
// lists and their reloads. Everything here runs on the coordinator's thread;
// the lists' mutex is for their readers on other threads.

#include "engine/EventManager.h"
#include "engine/enginelog.h"
#include "storage/databasesynchronisation.h"

#include <QMutexLocker>
#include <algorithm>
#include <unordered_set>

// Decides what becomes of a remote event that failed: its retry is counted at most once per
// calendar day and saved, and the event then goes to one of two waiting lists, or is dropped once
// three retries are counted. The load methods later reset the attempts of the waiting events and
// put them back into the queues. The lists hold pointers, so a change to an event shows in every
// copy of a list. The mutex covers the lists alone, not the fields of the events in them.
void EventManager::handleRemoteEventError(const remote_ptr& event)
{
    manageRetrySystem(event);
}

// True means the event was dealt with, and that includes a drop. False is returned for an event
// without an id, which is neither counted nor listed. A caller that must tell a wait from a drop
// checks getStatus() afterwards, as the list overload below does.
bool EventManager::manageRetrySystem(const remote_ptr& event)
{
    if (event->getEventId() == 0)
        return false;
    auto* db = databasesynchronisation::get_instance();
    const QDateTime today = now();
    if (event->getLastRetryDateStr().empty()) {
        event->setLastRetryDate(today);
        event->setRetryCounter(event->getRetryCounter() + 1);
        // The save also stores the new date and counter, on which the next failure's decision
        // rests.
        db->updateEvent(*event);
    } else if (event->getRetryCounter() >= 3) {
        // This test comes before the date test, so a fourth failure drops the event even on the
        // day of the third count. From a counter of 0 and no date: failures on Monday, Tuesday and
        // Wednesday count 1, 2 and 3, and a second failure on Wednesday ends here.
        event->dropEvent();
        db->updateEvent(*event);
        return true;
    } else if (event->getLastRetryDate().date() != today.date()) {
        // A further failure on the same day skips this branch: the counter stays as it is and the
        // event only goes back to waiting.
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

QList<remote_ptr> EventManager::delayedRemoteEvents() const
{
    QMutexLocker lock(&delayedRemoteListsMutex);
    // The copy is made under the mutex, so callers can walk it without holding the lock.
    return delayedRemoteEventList;
}

QList<remote_ptr> EventManager::proxyDelayedRemoteEvents() const
{
    QMutexLocker lock(&delayedRemoteListsMutex);
    return proxyDelayedRemoteEventList;
}

void EventManager::addDelayedRemoteEventList(const remote_ptr& event)
{
    if (event->getEventId() == 0 || event->getStatus())
        return;
    QMutexLocker lock(&delayedRemoteListsMutex);
    for (const remote_ptr& listed : delayedRemoteEventList)
        if (listed->getEventId() == event->getEventId())
            return;
    // Set only for an event that is really added; one whose id is already listed returns above
    // unchanged.
    event->setMaxAttempt(1);
    delayedRemoteEventList.append(event);
    // Read under the lock, so that the logged size is the one this addition produced.
    const int size = delayedRemoteEventList.size();
    lock.unlock();
    enginelog::info("[NEvt] L'evenement evid=" + std::to_string(event->getEventId()) +
                    " a ete place dans la file d'attente des evenements distants delayes (" +
                    std::to_string(size) + ")");
}

void EventManager::addDelayedRemoteEventList(QList<remote_ptr>& events)
{
    bool appended = false;
    for (const remote_ptr& event : events) {
        if (!event)
            continue;
        if (event->getEventId() != 0 && !event->getStatus()) {
            event->setMaxAttempt(1);
            {
                // The lock ends with this block because manageRetrySystem takes the same mutex
                // when it lists the event; still holding it there would deadlock on a
                // non-recursive mutex.
                QMutexLocker lock(&delayedRemoteListsMutex);
                delayedRemoteEventList.append(event);
            }
            appended = true;
            // A drop by the retry decision is final: the reload must not
            // bring the event back to life.
            if (manageRetrySystem(event) && event->getStatus()) {
                QMutexLocker lock(&delayedRemoteListsMutex);
                delayedRemoteEventList.removeAll(event);
            }
        } else if (event->getEventId() == 0 && event->getRelatedEventId() != 0) {
            // An event without an id of its own is not listed; the row of the event it relates to
            // is updated instead.
            databasesynchronisation::get_instance()->updateEvent(event->getRelatedEventId(), true,
                                                                 event->getTaskId(), 0, now(), false);
        }
    }
    if (appended)
        enginelog::info("[NEvt] " + std::to_string(events.size()) +
                        " evenements ont ete places dans la liste des evenements distants delayes (" +
                        std::to_string(delayedRemoteEvents().size()) + ")");
}

void EventManager::addProxyDelayedRemoteEventList(const remote_ptr& event)
{
    if (event->getStatus())
        return;
    QMutexLocker lock(&delayedRemoteListsMutex);
    proxyDelayedRemoteEventList.append(event);
    const int size = proxyDelayedRemoteEventList.size();
    lock.unlock();
    enginelog::info("[NEvt] L'evenement evid=" + std::to_string(event->getEventId()) +
                    " a ete place dans la file d'attente des evenements distants proxy_cache delayes (" +
                    std::to_string(size) + ")");
}

namespace {

// Takes the given events out of a waiting list.
void removeReloaded(QList<remote_ptr>& list, const QList<remote_ptr>& reloaded)
{
    // Events are matched by address, not by id, so another record with the same id stays. The
    // caller must hold the lists' mutex.
    std::unordered_set<const RemoteEventEntity*> gone;
    for (const remote_ptr& event : reloaded)
        gone.insert(event.data());
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&gone](const remote_ptr& event) { return gone.count(event.data()) != 0; }),
               list.end());
}

} // namespace

// A reloaded event leaves its waiting list only once it is queued again, so
// that a reader on another thread always finds it in one of the two.
void EventManager::loadDelayedEventList()
{
    QList<remote_ptr> remote = delayedRemoteEvents();
    for (const remote_ptr& event : remote)
        event->resetEventAttempt();
    for (const local_ptr& event : delayedLocalEventList)
        event->resetEventAttempt();
    addRemoteEventList(remote);
    {
        QMutexLocker lock(&delayedRemoteListsMutex);
        // Only what was in the copy is removed: an event that another call listed in the meantime
        // keeps waiting for the next reload.
        removeReloaded(delayedRemoteEventList, remote);
    }
    QList<local_ptr> local;
    // The swap empties the member before the events are queued, so whatever is put into it during
    // addLocalEventList is kept for the next reload.
    local.swap(delayedLocalEventList);
    addLocalEventList(local);
}

void EventManager::loadProxyDelayedEventList()
{
    const QList<remote_ptr> events = proxyDelayedRemoteEvents();
    for (const remote_ptr& event : events) {
        event->resetEventAttempt();
        // Events of an initial synchronisation return to the new-sync queue, the others to the
        // ordinary one. No lock is held during this loop, as it walks a copy.
        if (event->isInitEvent())
            addNewSyncEvent(event);
        else
            addRemoteEvent(event);
    }
    QMutexLocker lock(&delayedRemoteListsMutex);
    removeReloaded(proxyDelayedRemoteEventList, events);
}
