/*
 * A mutex-guarded list of events with two counts per event id: listed_ for events in the list,
 * reserved_ for those announced but not yet pushed. A producer calls reserve first, then either
 * push_reserved or release. Id 0 is never counted, so such events may repeat freely.
 */
#include "engine/remote_queue.h"

#include <QMutexLocker>

bool remote_queue::reserve(long long eventId)
{
    if (eventId == 0)
        return true;
    QMutexLocker lock(&mutex_);
    // Check and reservation share one lock, so two threads asking for the same id cannot both get
    // true.
    if (known(eventId))
        return false;
    ++reserved_[eventId];
    return true;
}

void remote_queue::release(long long eventId)
{
    if (eventId == 0)
        return;
    QMutexLocker lock(&mutex_);
    const auto found = reserved_.find(eventId);
    if (found != reserved_.end() && --found->second <= 0)
        reserved_.erase(found);
}

void remote_queue::push_reserved(const event_ptr& event, bool front)
{
    {
        QMutexLocker lock(&mutex_);
        const long long id = event->getEventId();
        const auto found = reserved_.find(id);
        // The reservation goes and the index entry comes under one lock, so a reserve from another
        // thread finds the id known throughout.
        if (found != reserved_.end() && --found->second <= 0)
            reserved_.erase(found);
        index_add(id);
        if (front)
            list_.prepend(event);
        else
            list_.append(event);
    }
    tell_growth();
}

void remote_queue::push(const event_ptr& event, bool front)
{
    {
        QMutexLocker lock(&mutex_);
        // No check for duplicates: an id pushed twice counts 2, and after one removal contains
        // still finds it.
        index_add(event->getEventId());
        if (front)
            list_.prepend(event);
        else
            list_.append(event);
    }
    tell_growth();
}

bool remote_queue::contains(long long eventId) const
{
    if (eventId == 0)
        return false;
    QMutexLocker lock(&mutex_);
    return listed_.count(eventId) != 0;
}

int remote_queue::size() const
{
    QMutexLocker lock(&mutex_);
    return list_.size();
}

bool remote_queue::empty() const
{
    QMutexLocker lock(&mutex_);
    return list_.isEmpty();
}

QList<remote_queue::event_ptr> remote_queue::copy() const
{
    QMutexLocker lock(&mutex_);
    return list_;
}

int remote_queue::remove_if(const std::function<bool(const event_ptr&)>& select)
{
    QMutexLocker lock(&mutex_);
    int removed = 0;
    for (auto it = list_.begin(); it != list_.end();) {
        // Runs with the mutex held for the whole walk.
        if (select(*it)) {
            index_remove((*it)->getEventId());
            it = list_.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

remote_queue::event_ptr remote_queue::find_first(const std::function<bool(const event_ptr&)>& select) const
{
    QMutexLocker lock(&mutex_);
    for (const event_ptr& event : list_)
        if (select(event))
            return event;
    return {};
}

void remote_queue::with_list(const std::function<void(QList<event_ptr>&)>& work)
{
    bool grew = false;
    {
        QMutexLocker lock(&mutex_);
        const int before = list_.size();
        work(list_);
        // The callback may have changed the list in any way, so the counts are made afresh;
        // reservations stay as they were.
        rebuild_index();
        // Compares sizes only: removing one event and adding two is told as growth, swapping one
        // for another is not.
        grew = list_.size() > before;
    }
    if (grew)
        tell_growth();
}

void remote_queue::index_add(long long eventId)
{
    if (eventId != 0)
        ++listed_[eventId];
}

void remote_queue::index_remove(long long eventId)
{
    const auto found = listed_.find(eventId);
    if (found != listed_.end() && --found->second <= 0)
        listed_.erase(found);
}

bool remote_queue::known(long long eventId) const
{
    return listed_.count(eventId) != 0 || reserved_.count(eventId) != 0;
}

void remote_queue::rebuild_index()
{
    listed_.clear();
    for (const event_ptr& event : list_)
        index_add(event->getEventId());
}
