#pragma once

// The first synchronisation's remote events in their order, with a count of
// each (type, target, parent, task) so that a repeat is found without a walk
// of the queue: a first synchronisation queues one event per platform entry,
// and a walk per event made the intake quadratic.
#include "model/RemoteEventEntity.h"

#include <QList>
#include <QSharedPointer>
#include <cstddef>
#include <deque>
#include <unordered_map>

class first_sync_queue
{
public:
    using remote_ptr = QSharedPointer<RemoteEventEntity>;

    // An event with the same type, target id, parent id and task id is queued.
    bool holds_like(const RemoteEventEntity& event) const;

    void prepend(const remote_ptr& event);
    void append(const remote_ptr& event);
    remote_ptr take_first();
    void remove_first() { take_first(); }

    template <class Predicate> void remove_if(Predicate remove)
    {
        QList<remote_ptr> kept;
        std::deque<key> kept_keys;
        for (int i = 0; i < events_.size(); ++i) {
            if (remove(events_[i]))
                forget(keys_[i]);
            else {
                kept.append(events_[i]);
                kept_keys.push_back(keys_[i]);
            }
        }
        events_.swap(kept);
        keys_.swap(kept_keys);
    }

    const remote_ptr& first() const { return events_.first(); }
    const remote_ptr& last() const { return events_.last(); }
    int size() const { return events_.size(); }
    bool isEmpty() const { return events_.isEmpty(); }
    QList<remote_ptr>::const_iterator begin() const { return events_.cbegin(); }
    QList<remote_ptr>::const_iterator end() const { return events_.cend(); }
    const QList<remote_ptr>& events() const { return events_; }

private:
    struct key
    {
        int type;
        long long target;
        long long parent;
        int task;
        bool operator==(const key& other) const
        {
            return type == other.type && target == other.target && parent == other.parent &&
                   task == other.task;
        }
    };
    struct key_hash
    {
        std::size_t operator()(const key& k) const;
    };
    static key key_of(const RemoteEventEntity& event);
    void forget(const key& k);

    QList<remote_ptr> events_;
    // Taken when queued: the count stays right whatever later happens to the event.
    std::deque<key> keys_;
    std::unordered_map<key, int, key_hash> counts_;
};
