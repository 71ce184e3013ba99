// Simplification of the queued remote events before presync: events that
// later events of the queue make pointless are removed with their rows.

#include "engine/EventManager.h"
#include "engine/enginelog.h"
#include "engine/eventnumber_batch.h"
#include "storage/TaskManager.h"

#include <QElapsedTimer>
#include <QSet>
#include <unordered_map>

namespace {

using E = RemoteEventEntity;

// Two events concern the same element when both ids agree; the event type is not part of the key.
struct match_key
{
    long long target;
    long long parent;
    bool operator==(const match_key& other) const { return target == other.target && parent == other.parent; }
};

struct match_hash
{
    std::size_t operator()(const match_key& key) const
    {
        // Multiplying one side keeps swapped pairs apart, which a plain XOR would send to the same
        // value. Where std::hash returns the number itself, (1, 2) gives 1000003 ^ 2 = 1000001 and
        // (2, 1) gives 2000006 ^ 1 = 2000007. A collision costs time only, since operator==
        // decides.
        return std::hash<long long>()(key.target) * 1000003u ^ std::hash<long long>()(key.parent);
    }
};

using highest_ids = std::unordered_map<match_key, long long, match_hash>;

// The highest event id of each (target, parent) among the entries of the type.
highest_ids highestOfType(const QList<remote_ptr>& list, int type)
{
    highest_ids highest;
    for (const remote_ptr& event : list) {
        if (!event || event->getEventType() != type)
            continue;
        const match_key key{event->getTargetId(), event->getParentId()};
        // An element without an event of this type gets no entry, which the caller reads as no
        // later event.
        const auto found = highest.find(key);
        if (found == highest.end() || found->second < event->getEventId())
            highest[key] = event->getEventId();
    }
    return highest;
}

} // namespace

// Runs one of four passes: it collects the ids to remove, puts their row removals into the batch
// and takes the records out of the list. The caller has to flush the batch. The result is the
// number of ids collected.
int EventManager::simplifyPass(int pass, const char* prefix, eventnumber_batch& rows, QList<remote_ptr>& list)
{
    QList<qint64> ids;
    if (pass == 1) {
        for (const remote_ptr& event : list)
            if (event && (event->getEventType() == E::Lock || event->getEventType() == E::Unlock) &&
                event->getEventId() != 0)
                ids.append(event->getEventId());
    } else {
        // An earlier event goes when a later one of the same element (the
        // same type, or an addition after a deletion) is queued.
        const int earlier = pass == 3 ? E::AddFile : E::DelFile;
        // Pass 2 compares deletions with deletions, pass 3 additions with additions, and pass 4
        // deletions with additions.
        const int later = pass == 2 ? E::DelFile : E::AddFile;
        const highest_ids highest = highestOfType(list, later);
        for (const remote_ptr& event : list) {
            if (!event || event->getEventType() != earlier)
                continue;
            const auto found = highest.find(match_key{event->getTargetId(), event->getParentId()});
            // The comparison is strict, so the newest event never removes itself. With deletions
            // 10, 14 and 20 of one element the highest is 20: 10 and 14 go, 20 stays.
            if (found != highest.end() && found->second > event->getEventId())
                ids.append(event->getEventId());
        }
    }
    // The removals enter the batch before applyOnList adds its records, because such a record can
    // carry one of the removed ids.
    for (const qint64 id : ids)
        rows.remove(id);
    enginelog::info(prefix + std::to_string(ids.size()));
    applyOnList(list, ids, rows);
    return ids.size();
}

void EventManager::simplifyEvent()
{
    QElapsedTimer timer;
    timer.start();
    eventnumber_batch rows(configPath());
    int total = 0;
    // Each pass works on the list as the one before left it, and all four share one batch, flushed
    // once at the end.
    remoteEventList.with_list([&](QList<remote_ptr>& list) {
        total += simplifyPass(1, "[DBG] Simplification des evenements LOCK - UNLOCK : ", rows, list);
        total += simplifyPass(2, "[DBG] Simplification des evenements DELETE - DELETE : ", rows, list);
        total += simplifyPass(3, "[DBG] Simplification des evenements ADD - ADD : ", rows, list);
        total += simplifyPass(4, "[DBG] Simplification des evenements DELETE - ADD : ", rows, list);
        rows.flush();
    });
    enginelog::info("[DBG] " + std::to_string(total) + " evenement(s) simplifie(s). (" +
                    std::to_string(timer.elapsed()) + " ms)");
}

void EventManager::applyEventSimplification(QList<qint64> ids)
{
    eventnumber_batch rows(configPath());
    // Only the queue and the records per task are handled here; unlike simplifyPass, nothing asks
    // the batch to remove the rows of the given ids.
    remoteEventList.with_list([&](QList<remote_ptr>& list) { applyOnList(list, ids, rows); });
    rows.flush();
}

void EventManager::applyOnList(QList<remote_ptr>& list, const QList<qint64>& ids, eventnumber_batch& rows)
{
    // Each listed id takes the first queued record with that id; every entry
    // of a taken record goes.
    std::unordered_map<qint64, int> wanted;
    // Counted rather than kept as a set, since two records can share an id. With ids 7, 7 and
    // entries A, A, B that all have id 7, the first A uses one count, the second A is skipped as
    // already taken, and B uses the other; all three entries are then erased.
    for (const qint64 id : ids)
        ++wanted[id];
    QSet<RemoteEventEntity*> taken;
    qint64 largest = 0;
    for (const remote_ptr& event : list) {
        if (!event || taken.contains(event.data()))
            continue;
        const auto found = wanted.find(event->getEventId());
        if (found == wanted.end() || found->second == 0)
            continue;
        --found->second;
        taken.insert(event.data());
        largest = std::max(largest, static_cast<qint64>(event->getEventId()));
    }
    if (taken.isEmpty())
        return;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&taken](const remote_ptr& event) { return taken.contains(event.data()); }),
               list.end());
    if (largest <= 0)
        return;
    // The highest removed id stays on record, with its status set, for each task that has
    // completed a full synchronisation. One record object serves all of them and only its task id
    // changes.
    RemoteEventEntity record(E::Platform);
    record.setEventId(largest);
    record.setStatus(true);
    for (const SyncTask& task : TaskManager::getInstance()->getTaskList()) {
        if (!task.fullySyncOnce)
            continue;
        record.setTaskId(task.taskId);
        rows.add(record, eventnumber_batch::mode::upsert);
    }
}

void EventManager::searchSimplifyEvent(const remote_ptr& event)
{
    if (event)
        searchSimplifyEvent(event.data());
}

void EventManager::searchSimplifyEvent(RemoteEventEntity* event)
{
    if (event == nullptr)
        return;
    // The copies hold pointers to the queued events, so dropEvent below acts on the queued objects
    // themselves, while the lists keep their entries.
    QList<remote_ptr> combined = remoteEventList.copy();
    combined.append(downloadEvents());
    for (const remote_ptr& queued : combined) {
        const bool matches =
            queued->getTargetId() == event->getTargetId() && queued->getParentId() == event->getParentId();
        // Only older events can be dropped; this also passes over the event itself if it is
        // already queued.
        if (!matches || queued->getEventId() >= event->getEventId())
            continue;
        // With a new addition 12, a queued deletion 10 of the same element is dropped. With a new
        // deletion 12, a queued addition 10 stays.
        if (queued->getEventType() == event->getEventType() ||
            (queued->getEventType() == E::DelFile && event->getEventType() == E::AddFile))
            queued->dropEvent();
    }
}
