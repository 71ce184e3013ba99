/*
 * Stands in for the event engine behind both slots the tree model uses, and keeps what it receives
 * as plain values a test can read back. Remote events from all three entry points are copied into
 * one list, but the refusal rules apply only to add_remote_event. One mutex guards the lists and
 * the readers return copies, so a test can look while other threads still post. ScopedSyncEngine
 * puts a single double into both slots for the length of a scope.
 */
#pragma once

// Header only: used by test programs that link the model library.
#include "model/RemoteEventEntity.h"
#include "model/sync_event_engine.h"

#include <QList>
#include <QSharedPointer>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ruvedtest {

// What the double kept of one remote event.
struct queued_event
{
    int type = 0;
    int source = 0;
    long long event_id = 0;
    int task = 0;
    long long target = 0;
    long long parent = 0;
    // Zero stands for no related change; filter_events leaves such events alone.
    unsigned long long change = 0;
    int options = 0;
    // Copied from the event, and forced to true when it came through add_priority_remote_event.
    bool priority = false;
    bool checked = false; // queued through the duplicate check
    bool shared = false;  // appended as a shared event, without checks
};

struct counter_event
{
    int task;
    std::string path;
    int type;
};

// Event engine double for both engine seams of the tree model. Like the
// engine, a checked event equal to one already queued (type, task, target,
// parent, record) is refused; a test may also refuse every event of a type.
class RecordingSyncEngine : public cache_engine_service, public selective_sync_engine
{
public:
    bool add_remote_event(const RemoteEventEntity& event, bool check) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_event e = from(event);
        e.checked = check;
        // Refused types are turned away whether or not the check was asked for, and a refused
        // event is not recorded anywhere.
        if (std::find(refused_types_.begin(), refused_types_.end(), e.type) != refused_types_.end())
            return false;
        // The search covers the whole list, priority and shared events included. Without the check
        // an equal event is queued a second time.
        if (check &&
            std::any_of(events_.begin(), events_.end(), [&](const queued_event& q) { return same(q, e); }))
            return false;
        events_.push_back(e);
        return true;
    }
    void add_priority_remote_event(const RemoteEventEntity& event) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_event e = from(event);
        e.priority = true;
        // Goes to the front, so later priority events overtake earlier ones: adding A and then B
        // to a list holding X gives B, A, X.
        events_.insert(events_.begin(), e);
    }
    void add_shared_remote_event(QSharedPointer<RemoteEventEntity> event) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the values are kept, not the pointer, so changes made to the event afterwards do
        // not show in the list.
        queued_event e = from(*event);
        e.shared = true;
        events_.push_back(e);
    }
    void filter_events(const QList<unsigned long long>& change_ids) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The request is recorded even when it matches no queued event.
        filtered_.push_back(std::vector<unsigned long long>(change_ids.begin(), change_ids.end()));
        events_.erase(std::remove_if(events_.begin(), events_.end(),
                                     [&](const queued_event& q) {
                                         // With ids 5 and 7, events of change 5 or 7 go, and those
                                         // of change 6 or 0 stay.
                                         return q.change != 0 && change_ids.contains(q.change);
                                     }),
                      events_.end());
    }
    void add_counter_event(int task, const std::string& path, counter_kind kind) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        counters_.push_back({task, path, static_cast<int>(kind)});
    }
    void remove_counter_event(int task, const std::string& path, counter_kind kind) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = counters_.begin(); it != counters_.end(); ++it)
            if (it->task == task && it->path == path && it->type == static_cast<int>(kind)) {
                // Takes out just the first match, so after two equal adds one remove leaves one
                // entry. Erasing invalidates the iterator, hence the return straight after it.
                counters_.erase(it);
                return;
            }
    }
    void own_write_done(int, const std::string& path) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        own_writes_.push_back(path);
    }

    void refuse_type(int type)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Affects later calls to add_remote_event; events of this type already queued stay.
        refused_types_.push_back(type);
    }
    std::vector<queued_event> events() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<queued_event> events_of_type(int type) const
    {
        std::vector<queued_event> out;
        // events() takes the lock and returns a copy. Locking here as well would deadlock, since
        // the mutex is not recursive.
        for (const queued_event& e : events())
            if (e.type == type)
                out.push_back(e);
        return out;
    }
    // Task ids of the queued sync-type-changed events, in order.
    std::vector<int> sync_change_tasks() const
    {
        std::vector<int> out;
        for (const queued_event& e : events_of_type(RemoteEventEntity::SyncTypeChanged))
            out.push_back(e.task);
        return out;
    }
    std::vector<std::vector<unsigned long long>> filtered() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return filtered_;
    }
    std::vector<counter_event> counters() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return counters_;
    }
    // The paths of the writes recorded as the client's own, in order.
    std::vector<std::string> own_writes() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return own_writes_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The refused types are not among the lists emptied, so a refusal set up earlier still
        // holds afterwards.
        events_.clear();
        filtered_.clear();
        counters_.clear();
        own_writes_.clear();
    }

private:
    static queued_event from(const RemoteEventEntity& event)
    {
        // checked and shared keep their false defaults here, because only the entry point that was
        // called knows them.
        queued_event e;
        e.type = event.getEventType();
        e.source = event.getSource();
        e.event_id = event.getEventId();
        e.task = event.getTaskId();
        e.target = event.getTargetId();
        e.parent = event.getParentId();
        e.change = event.getRelatedSyncChange();
        e.options = static_cast<int>(event.getOptions());
        e.priority = event.getPriority();
        return e;
    }
    static bool same(const queued_event& a, const queued_event& b)
    {
        // Source, event id, options and the flags do not count: two events that differ only in
        // event id are duplicates, while a different related change makes them distinct.
        return a.type == b.type && a.task == b.task && a.target == b.target && a.parent == b.parent &&
               a.change == b.change;
    }

    mutable std::mutex mutex_;
    std::vector<queued_event> events_;
    std::vector<std::vector<unsigned long long>> filtered_;
    std::vector<counter_event> counters_;
    std::vector<std::string> own_writes_;
    std::vector<int> refused_types_;
};

// Installs the double for the scope.
class ScopedSyncEngine
{
public:
    ScopedSyncEngine() : engine_(std::make_shared<RecordingSyncEngine>())
    {
        // Both slots get the same object, so calls through either interface end up in the same
        // lists in the order they arrive.
        cache_engine_service_slot().install(engine_);
        selective_sync_engine_slot().install(engine_);
    }
    ~ScopedSyncEngine()
    {
        // Empties the slots instead of restoring what was there before, so when nested scopes are
        // used, the end of the inner one leaves the outer one's double uninstalled.
        cache_engine_service_slot().install(nullptr);
        selective_sync_engine_slot().install(nullptr);
    }
    ScopedSyncEngine(const ScopedSyncEngine&) = delete;
    ScopedSyncEngine& operator=(const ScopedSyncEngine&) = delete;
    RecordingSyncEngine* operator->() const { return engine_.get(); }
    RecordingSyncEngine& operator*() const { return *engine_; }

private:
    std::shared_ptr<RecordingSyncEngine> engine_;
};

} // namespace ruvedtest
