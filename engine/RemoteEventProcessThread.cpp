/*
 * Takes remote events from a queue one after another, has an EventWorker carry them out and files
 * them by outcome. An event enters through addRemoteEvent, is taken by run, gets its task id and
 * attempt in processOne, and ends in finishAttempted or finishExhausted, which write or delete its
 * row or put it on the download, failed or delayed list. The queue and `current` share one mutex
 * while the lists and the counter have their own, and none is held during the worker's call, so
 * other threads may count, query or filter meanwhile.
 */
#include "engine/RemoteEventProcessThread.h"

#include "engine/EventWorker.h"
#include "engine/enginelog.h"
#include "engine/executor_factory.h"
#include "storage/databasesynchronisation.h"

#include <QMutexLocker>
#include <algorithm>

namespace {

bool isFileTransferType(int type)
{
    return type == RemoteEventEntity::AddFile || type == RemoteEventEntity::ModFile;
}

bool isRightsType(int type)
{
    return type == RemoteEventEntity::AddRights || type == RemoteEventEntity::ModRights ||
           type == RemoteEventEntity::DelRights;
}

bool tiedToChanges(const RemoteEventEntity& event, const QList<unsigned long long>& ids)
{
    return ids.contains(event.getRelatedSyncChange());
}

} // namespace

RemoteEventProcessThread::RemoteEventProcessThread(QObject* parent)
    : QThread(parent), worker(executor_factory::make(this))
{
}

RemoteEventProcessThread::~RemoteEventProcessThread()
{
    // The worker must outlive the run that uses it, so the thread is joined first. wait() covers a
    // run begun with start(); one made through runHere has to have returned already.
    wait();
    worker.reset();
}

void RemoteEventProcessThread::endIdleReaders()
{
    if (worker)
        worker->endIdleRecordReaders();
}

void RemoteEventProcessThread::addRemoteEvent(event_ptr event)
{
    // Null events are counted too, and run takes one off the count for every entry it removes,
    // null or not.
    incrementEventCount(1);
    QMutexLocker lock(&pendingEventListMutex);
    pendingEventList.append(std::move(event));
}

void RemoteEventProcessThread::clearEventList()
{
    setEventCount(0);
    {
        QMutexLocker lock(&pendingEventListMutex);
        pendingEventList.clear();
    }
    failEventList.lock()->clear();
    downloadReadyList.lock()->clear();
    delayedEventList.lock()->clear();
}

QList<RemoteEventProcessThread::event_ptr> RemoteEventProcessThread::getFailRemoteEventList() const
{
    return failEventList.copy();
}

QList<RemoteEventProcessThread::event_ptr> RemoteEventProcessThread::getDownloadEvent() const
{
    return downloadReadyList.copy();
}

QList<RemoteEventProcessThread::event_ptr> RemoteEventProcessThread::getDelayedEventList() const
{
    return delayedEventList.copy();
}

int RemoteEventProcessThread::getRemoteEventRemaining() const
{
    QMutexLocker lock(&pendingEventListMutex);
    // With 3 queued and one under way this gives 4. The shared mutex keeps an event from being
    // missed between leaving the queue and becoming `current`.
    return pendingEventList.size() + (current ? 1 : 0);
}

int RemoteEventProcessThread::getFailEventRemaining() const
{
    return failEventList.size();
}

int RemoteEventProcessThread::getDownloadEventRemaining() const
{
    return downloadReadyList.size();
}

bool RemoteEventProcessThread::holdsUnfinished(
    const std::function<bool(const RemoteEventEntity&)>& select) const
{
    const auto any = [&select](const QList<event_ptr>& list) {
        return std::any_of(list.begin(), list.end(), [&select](const event_ptr& event) {
            return event && !event->getStatus() && select(*event);
        });
    };
    {
        QMutexLocker lock(&pendingEventListMutex);
        // The predicate runs with the queue's mutex held, so it must not call back into a method
        // that takes it: this QMutex is not recursive.
        if (any(pendingEventList))
            return true;
    }
    return any(*failEventList.lock()) || any(*delayedEventList.lock());
}

void RemoteEventProcessThread::setEventCount(int n)
{
    QMutexLocker lock(&eventCountMutex);
    eventCount = n;
}

void RemoteEventProcessThread::incrementEventCount(int n)
{
    QMutexLocker lock(&eventCountMutex);
    eventCount += n;
}

void RemoteEventProcessThread::decrementEventCount(int n)
{
    QMutexLocker lock(&eventCountMutex);
    eventCount -= n;
}

int RemoteEventProcessThread::getEventCount() const
{
    QMutexLocker lock(&eventCountMutex);
    return eventCount;
}

void RemoteEventProcessThread::filterEventsFromList(const QList<unsigned long long>& syncChangeIds,
                                                    QList<event_ptr>& list)
{
    for (auto it = list.begin(); it != list.end();) {
        const event_ptr& event = *it;
        // SyncTypeChanged events go whatever change they belong to, others when their change is
        // listed. With ids {7}, an unprocessed AddFile of change 8 stays while a SyncTypeChanged
        // of change 8 is erased. Null and processed entries stay.
        const bool cancelled = event && !event->getStatus() &&
                               (event->getEventType() == RemoteEventEntity::SyncTypeChanged ||
                                tiedToChanges(*event, syncChangeIds));
        it = cancelled ? list.erase(it) : it + 1;
    }
}

void RemoteEventProcessThread::filterEvents(const QList<unsigned long long>& syncChangeIds)
{
    {
        QMutexLocker lock(&pendingEventListMutex);
        filterEventsFromList(syncChangeIds, pendingEventList);
    }
    // Ready downloads are marked processed instead of removed; the events are shared pointers, so
    // holders of a copied list see the cancellation as well. The failed and delayed lists are left
    // alone.
    const auto ready = downloadReadyList.lock();
    for (const event_ptr& event : *ready)
        if (event && !event->getStatus() && tiedToChanges(*event, syncChangeIds))
            event->setStatus(true);
}

void RemoteEventProcessThread::writeRow(const RemoteEventEntity& event)
{
    databasesynchronisation::get_instance()->updateEvent(event.getEventId(), event.getStatus(),
                                                         event.getTaskId(), event.getRetryCounter(),
                                                         event.getLastRetryDate(), false);
}

void RemoteEventProcessThread::run()
{
    for (;;) {
        event_ptr event;
        {
            QMutexLocker lock(&pendingEventListMutex);
            if (pendingEventList.isEmpty())
                break;
            event = pendingEventList.takeFirst();
            current = event;
            worker->setNextRemoteEvents(pendingEventList.mid(0, EventWorker::RECORDS_AHEAD));
        }
        if (event)
            processOne(event);
        decrementEventCount(1);
        QMutexLocker lock(&pendingEventListMutex);
        current.reset();
    }
    worker->forgetNextRemoteEvent();
}

void RemoteEventProcessThread::processOne(const event_ptr& event)
{
    // A task id of 0 is looked up from the parent folder and stored before the attempt check, so
    // exhausted events get it as well.
    if (event->getTaskId() == 0) {
        event->setTaskId(
            databasesynchronisation::get_instance()->getTaskIdFromFolderId(event->getParentId()));
        writeRow(*event);
    }
    // With a maximum of 3, an event already at 3 ends here without reaching the worker or gaining
    // an attempt.
    if (event->getNumberOfAttempt() >= event->getMaxAttempt()) {
        finishExhausted(event);
        return;
    }
    event->addAttempt();
    event->setHeldPath({});
    const bool done = worker->processRemoteEvent(event);
    if (done)
        enginelog::info("[RmtE] Event distant traite, " + event->toString());
    else if (event->getStatus())
        enginelog::info("[RmtE] Echec traitement event distant (marque comme \"traite\"), " +
                        event->toString());
    else
        enginelog::info("[RmtE] Echec traitement event distant (marque comme \"non traite\"), " +
                        event->toString());
    finishAttempted(event, done);
}

void RemoteEventProcessThread::finishAttempted(const event_ptr& event, bool done)
{
    const int type = event->getEventType();
    if (done) {
        // A file transfer the worker reports as done is not finished: with its status still false
        // it goes to the download list if valid, otherwise to the failed list. Where the status is
        // already set, its row is deleted instead.
        if (!isFileTransferType(type)) {
            event->setStatus(true);
            writeRow(*event);
        } else if (event->getStatus()) {
            databasesynchronisation::get_instance()->deleteEventWithId(event->getEventId());
        } else if (event->isValidEvent()) {
            downloadReadyList.lock()->append(event);
        } else {
            failEventList.lock()->append(event);
        }
        return;
    }
    // Rights events are put back to unprocessed and written, even if the worker marked them
    // processed, and join no list. This test must therefore come before the status test.
    if (isRightsType(type)) {
        event->setStatus(false);
        writeRow(*event);
    } else if (event->getStatus()) {
        writeRow(*event);
    } else if (event->isDelayedEvent()) {
        delayedEventList.lock()->append(event);
    } else {
        failEventList.lock()->append(event);
    }
}

void RemoteEventProcessThread::finishExhausted(const event_ptr& event)
{
    enginelog::info("[DBG] Nombre de tentative maximum atteinte pour l'evtid=" +
                    std::to_string(event->getEventId()));
    if (event->isDelayedEvent()) {
        delayedEventList.lock()->append(event);
    } else if (event->getStatus()) {
        writeRow(*event);
    } else {
        event->setStatus(true);
        writeRow(*event);
    }
    // Every branch gets here, so the related change's count is lowered by one for delayed events
    // too.
    databasesynchronisation::get_instance()->decrementEventCount(event->getRelatedSyncChange(), 1, true);
}
