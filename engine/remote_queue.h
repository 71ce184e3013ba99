#pragma once

#include "model/RemoteEventEntity.h"

#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <functional>
#include <unordered_map>

// The coordinator's queue of remote events with a hashed index of the event
// ids it holds. An intake reserves an id in the same critical section as its
// duplicate test, so two threads taking in one id never both queue it; the
// reservation becomes the queued entry or is released. Id 0 (generated
// events) is never indexed.
class remote_queue
{
public:
    using event_ptr = QSharedPointer<RemoteEventEntity>;

    // False when the id is queued or reserved already; otherwise reserves it.
    bool reserve(long long eventId);
    void release(long long eventId);
    // Queues the event whose id the caller reserved.
    void push_reserved(const event_ptr& event, bool front);
    // Queues without any test.
    void push(const event_ptr& event, bool front);

    bool contains(long long eventId) const;
    int size() const;
    bool empty() const;
    QList<event_ptr> copy() const;
    // Removes the entries the predicate selects; answers how many went.
    int remove_if(const std::function<bool(const event_ptr&)>& select);
    // The first entry the predicate selects (null when none), under the lock.
    event_ptr find_first(const std::function<bool(const event_ptr&)>& select) const;

    // Runs the work on the list itself with the lock held for the whole of
    // it; the index is rebuilt afterwards.
    void with_list(const std::function<void(QList<event_ptr>&)>& work);

    // Called (outside the lock) each time the queue gains entries; set once,
    // before the queue is shared.
    void on_growth(std::function<void()> call) { grown_ = std::move(call); }

private:
    void tell_growth() const
    {
        if (grown_)
            grown_();
    }
    void index_add(long long eventId);
    void index_remove(long long eventId);
    bool known(long long eventId) const;
    void rebuild_index();

    mutable QMutex mutex_;
    QList<event_ptr> list_;
    std::unordered_map<long long, int> listed_;
    std::unordered_map<long long, int> reserved_;
    std::function<void()> grown_;
};
