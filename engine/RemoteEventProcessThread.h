#pragma once

#include "MiscClasses/locked_list.h"
#include "model/RemoteEventEntity.h"

#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QThread>
#include <functional>
#include <memory>

class EventWorker;

// Carries out one batch of remote events per run through its own executor
// and sorts what needs more work into the download, failed and delayed
// lists, which the coordinator reads once the run has ended. No list mutex
// is held while an event is carried out: the counters and the cancellation
// of selective-sync changes never wait for a batch.
class RemoteEventProcessThread : public QThread
{
    Q_OBJECT

public:
    using event_ptr = QSharedPointer<RemoteEventEntity>;

    explicit RemoteEventProcessThread(QObject* parent = nullptr);
    ~RemoteEventProcessThread() override;

    void addRemoteEvent(event_ptr event);
    void clearEventList();
    QList<event_ptr> getFailRemoteEventList() const;
    QList<event_ptr> getDownloadEvent() const;
    QList<event_ptr> getDelayedEventList() const;
    // Events of the batch not finished yet (the one being carried out included).
    int getRemoteEventRemaining() const;
    int getFailEventRemaining() const;
    // Kept without a caller: the size of the download list, beside the other counts.
    int getDownloadEventRemaining() const;
    // Whether an event of this run that is not finished (still pending,
    // failed or set aside, and not marked processed) is one the predicate
    // selects. The event being carried out is left out: the filter asks
    // while deciding on it.
    bool holdsUnfinished(const std::function<bool(const RemoteEventEntity&)>& select) const;

    void setEventCount(int n);
    void incrementEventCount(int n);
    void decrementEventCount(int n);
    int getEventCount() const;

    void filterEvents(const QList<unsigned long long>& syncChangeIds);
    static void filterEventsFromList(const QList<unsigned long long>& syncChangeIds, QList<event_ptr>& list);

    // Carries out the run on the calling thread: the worker's kept thread
    // runs batch after batch instead of starting this one each time.
    void runHere() { run(); }
    // Between runs: the worker's record readers left waiting end now.
    void endIdleReaders();

protected:
    void run() override;

private:
    void processOne(const event_ptr& event);
    void finishAttempted(const event_ptr& event, bool done);
    void finishExhausted(const event_ptr& event);
    static void writeRow(const RemoteEventEntity& event);

    // The queue and the event being carried out (counted as remaining)
    // change together, under one mutex.
    QList<event_ptr> pendingEventList;
    event_ptr current;
    mutable QMutex pendingEventListMutex;
    locked_list<event_ptr> failEventList;
    locked_list<event_ptr> downloadReadyList;
    locked_list<event_ptr> delayedEventList;
    std::unique_ptr<EventWorker> worker;
    int eventCount = 0;
    mutable QMutex eventCountMutex;
};
