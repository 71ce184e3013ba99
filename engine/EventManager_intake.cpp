// Remote intake: platform batches, single events and generated events enter
// the coordinator's remote queue here.

#include "MiscClasses/internationalizationmanager.h"
#include "engine/EventManager.h"
#include "engine/enginelog.h"
#include "engine/eventnumber_batch.h"
#include "http/connectionspeedmanager.h"
#include "storage/TaskManager.h"
#include "storage/databasesynchronisation.h"

#include <QMutexLocker>
#include <algorithm>
#include <unordered_set>

namespace {

using E = RemoteEventEntity;

// Commands to the client rather than changes to a file or folder. The batch intake leaves their
// task id alone, and both intakes let them pass without reservation or relevance check, so a type
// added here skips those steps too.
bool isCommandType(int type)
{
    switch (type) {
    case E::Report:
    case E::DelUserContent:
    case E::ModUser:
    case E::UploadRequest:
    case E::CleanRights:
    case E::ResetRights:
    case E::Reinit:
    case E::FullReinit:
    case E::PartialSync:
    case E::LocalPartialSync:
    case E::Restart:
    case E::Pause:
        return true;
    default:
        return false;
    }
}

std::string alreadyDone(long long id)
{
    return "[EVT] suppression événement id=" + std::to_string(id) + " : déjà traité";
}

std::string alreadyWaiting(long long id)
{
    return "[EVT] suppression événement id=" + std::to_string(id) + " : déjà en attente de traitement";
}

// A stored row of the event table, as an intake looks it up.
struct stored_row
{
    // 0 means that the row names no task; the callers then leave the event's own task as it is.
    int task = 0;
    bool processed = false;
    int retries = 0;
    std::string date; // "dd/MM/yyyy", read into a date only when used
};

// The count and date of earlier tries move to the new event, so that its attempts go on from where
// the row left them instead of starting at zero.
void takeRetries(RemoteEventEntity& event, const stored_row& row)
{
    event.setRetryCounter(row.retries);
    event.setLastRetryDateStr(row.date);
}

// The same for a batch, which reads each distinct date text once.
void takeRetries(RemoteEventEntity& event, const stored_row& row,
                 std::unordered_map<std::string, QDateTime>& dates)
{
    event.setRetryCounter(row.retries);
    auto found = dates.find(row.date);
    if (found == dates.end()) {
        // A throwaway entity does the parsing, so a batch reads the text exactly as the
        // single-event version above does. Thousands of rows sharing three dates cost three
        // conversions.
        RemoteEventEntity reader(RemoteEventEntity::Platform);
        reader.setLastRetryDateStr(row.date);
        found = dates.emplace(row.date, reader.getLastRetryDate()).first;
    }
    event.setLastRetryDate(found->second);
}

struct key_hash
{
    // The standard library has no hash for a pair. Two pairs with the same hash are still told
    // apart by comparison, so a collision costs time and not correctness.
    std::size_t operator()(const std::pair<long long, int>& key) const
    {
        return std::hash<long long>()(key.first) * 31u + std::hash<int>()(key.second);
    }
};

// The stored row of an id, when there is one.
bool storedRow(long long eventId, stored_row& out)
{
    // Ids of zero or below are answered without a query.
    if (eventId <= 0)
        return false;
    const RemoteEventEntity row = databasesynchronisation::get_instance()->getEventFromId(eventId);
    // The lookup returns an entity in every case; only a matching id shows that a row was found.
    // Otherwise out is left untouched.
    if (row.getEventId() != eventId)
        return false;
    out = stored_row{row.getTaskId(), row.getStatus(), row.getRetryCounter(), row.getLastRetryDateStr()};
    return true;
}

} // namespace

struct EventManager::batch_state
{
    explicit batch_state(const std::string& path) : rows(path) {}
    int n = 0;
    int processedCount = 0;
    int lastPercent = 0;
    // Index of the last irrelevant event that moved the one-in-a-hundred write window during
    // generation.
    int lastWriteIndex = 0;
    bool notSync = false;
    bool generating = false;
    // The caller's wish for reservation and relevance checks; single events can still switch them
    // off for themselves.
    bool check = true;
    // One reading of the clock per batch: the local-time conversion costs a
    // file check per call.
    QDateTime now;
    // The same instant as now, in the text form of the table's dates.
    std::string nowText;
    std::unordered_map<std::string, QDateTime> dates;
    // The event table as it stood when the batch began (generation only),
    // sorted by event id and in table order within one id: one flat array of
    // plain rows (dates by their index among the distinct texts) rather than
    // a node per row, the table being read whole each time.
    struct snapshot_row
    {
        long long event = 0;
        int task = 0;
        int retries = 0;
        // Position in dateTexts, not a date in itself.
        int date = 0;
        bool processed = false;
        bool taken = false; // by an earlier event of the batch
    };
    // Filled and sorted before the first event is taken in. After that only the taken flags
    // change, so the order that rowsOf needs is kept.
    std::vector<snapshot_row> snapshot;
    std::vector<std::string> dateTexts;
    std::unordered_map<std::string, int> dateIndex;
    // (event, task) pairs written by this batch and not in the snapshot.
    std::unordered_set<std::pair<long long, int>, key_hash> inserted;
    eventnumber_batch rows;
    // Events waiting for their rows to be written before they are queued.
    std::vector<std::pair<remote_ptr, bool>> ready;

    void read(const eventnumber_batch::row& row)
    {
        // The proposed index is the next free place in dateTexts. The first text gets 0 and the
        // next different one 1; a repeated text gets its old index back and nothing is appended,
        // which keeps map and vector in step.
        const auto date = dateIndex.try_emplace(row.date, static_cast<int>(dateTexts.size()));
        if (date.second)
            dateTexts.push_back(row.date);
        snapshot_row r;
        r.event = row.event;
        r.task = row.task;
        r.retries = row.retries;
        r.date = date.first->second;
        r.processed = row.processed;
        snapshot.push_back(r);
    }
    using snapshot_range =
        std::pair<std::vector<snapshot_row>::iterator, std::vector<snapshot_row>::iterator>;
    // Binary search over the sorted snapshot. The comparison looks at the event id alone, so the
    // key's other fields do not matter, and an unknown id gives an empty range.
    snapshot_range rowsOf(long long eventId)
    {
        snapshot_row key;
        key.event = eventId;
        return std::equal_range(
            snapshot.begin(), snapshot.end(), key,
            [](const snapshot_row& a, const snapshot_row& b) { return a.event < b.event; });
    }
    // The first row of the id not taken yet.
    bool takeRow(long long eventId, stored_row& out)
    {
        // With rows for id 7 under tasks 1 and 2, the first call returns task 1, the second task
        // 2, and a third finds nothing.
        const snapshot_range range = rowsOf(eventId);
        for (auto it = range.first; it != range.second; ++it)
            if (!it->taken) {
                it->taken = true;
                out = stored_row{it->task, it->processed, it->retries, dateTexts[std::size_t(it->date)]};
                return true;
            }
        return false;
    }
    // Whether the row of this event and task exists; it does from now on.
    bool existsThenRecord(long long eventId, int task)
    {
        // Rows are matched here by task and whether they are taken plays no part: the question is
        // what the table holds, not what is left to hand out.
        const snapshot_range range = rowsOf(eventId);
        for (auto it = range.first; it != range.second; ++it)
            if (it->task == task)
                return true;
        // insert() reports false when the pair was already there. For event 9 and task 2 outside
        // the snapshot, the first call answers false and records the pair, and the next one
        // answers true, so the caller inserts once and updates afterwards.
        return !inserted.insert({eventId, task}).second;
    }
};

// Takes a platform batch in. While generating, it first loads the event table into the snapshot;
// then each event is judged in order, and rows and events leave in groups, the rows first. The
// caller's entities are read, not changed.
void EventManager::addRemoteEventList(QList<RemoteEventEntity>& events, bool check)
{
    batch_state state(configPath());
    state.n = events.size();
    state.notSync = getEventManagerStatus() != Sync;
    state.generating = getEventManagerStatus() == Generating;
    state.check = check;
    state.now = now();
    state.nowText = state.now.toString("dd/MM/yyyy").toStdString();
    if (state.generating) {
        state.snapshot.reserve(state.rows.row_count());
        state.rows.read_all([&state](const eventnumber_batch::row& row) { state.read(row); });
        // The sort must be stable: takeRow hands out the first free row of an id, and that has to
        // be the first in table order.
        std::stable_sort(state.snapshot.begin(), state.snapshot.end(),
                         [](const batch_state::snapshot_row& a, const batch_state::snapshot_row& b) {
                             return a.event < b.event;
                         });
        state.inserted.reserve(static_cast<std::size_t>(state.n));
        // The buffer is flushed once it reaches ROWS_PER_WRITE, so more room than that is not
        // asked for at the start, however large the batch.
        state.rows.reserve(std::min(static_cast<std::size_t>(state.n), ROWS_PER_WRITE));
    }
    // Added for the whole batch before the loop makes its first tracked event, so the count
    // already covers the events still to come.
    if (state.notSync && state.n > 0)
        addPresyncEventCount(state.n);

    // Once queued, an event can be picked up at once and have its row updated by id, so the rows
    // must be flushed before the events are handed over.
    const auto writeAndQueue = [this, &state] {
        state.rows.flush();
        for (const auto& entry : state.ready)
            queueRemote(entry.first, entry.second);
        state.ready.clear();
    };
    for (int i = 0; i < state.n; ++i) {
        takeInBatchEvent(state, events.at(i), i);
        // Both sizes are watched because they grow apart: an event whose row was found joins ready
        // without adding a row, while an irrelevant one adds a row per task and never joins ready.
        if (state.rows.pending() >= ROWS_PER_WRITE || state.ready.size() >= ROWS_PER_WRITE)
            writeAndQueue();
    }
    // The last group is usually below the limit and would otherwise stay unwritten and unqueued.
    writeAndQueue();
}

// Settles one event of the batch: its task, whether it is a duplicate or irrelevant, and how its
// row is written. It ends dropped, recorded only, or recorded and waiting in state.ready. Nothing
// enters the queue here, and each way out after a reservation either releases it or passes it on
// with the event.
void EventManager::takeInBatchEvent(batch_state& state, const RemoteEventEntity& source, int i)
{
    ++state.processedCount;
    if (state.generating) {
        // Whole percents, rounded down: the third event of eight gives 300 / 8 = 37. Progress is
        // announced only when this number grows, so a large batch does not send one message per
        // event. n cannot be zero inside the loop.
        const int percent = state.processedCount * 100 / state.n;
        if (state.lastPercent < percent) {
            state.lastPercent = percent;
            enginelog::info(enginelog::tr("TV_GUI_GENERATING_EVENTS") + " " + std::to_string(percent) +
                                "% (2/2)",
                            guilogging::STATUS);
            ConnectionSpeedManager::get_instance()->setEventGenerationProgression(percent);
        }
    }
    // Events come from the tracker under the same condition that made the batch add them to the
    // presync count; in the Sync status a plain copy is enough.
    const remote_ptr event =
        state.notSync ? presync_->track(source) : remote_ptr(new RemoteEventEntity(source));
    // The stream's reader gives every event task 1; the task of a platform
    // event is the one of its folder, found below.
    if (event->getSource() == E::Platform && !isCommandType(event->getEventType()))
        event->setTaskId(0);
    const long long id = event->getEventId();
    const int type = event->getEventType();

    // Starts from the caller's wish and is cleared for commands, and for locks and unlocks during
    // generation. With it false there is no reservation, no snapshot row and no relevance check.
    bool checks = state.check;
    stored_row row;
    if (isCommandType(type)) {
        checks = false;
        // A command is stopped only by a row already marked processed. One with an unprocessed row
        // goes on and is queued again.
        if (storedRow(id, row) && row.processed) {
            enginelog::info(alreadyDone(id));
            return;
        }
    }
    // During generation a lock or unlock is recorded as processed and never run: the status set
    // here keeps it out of ready at the end.
    if (state.generating && (type == E::Lock || type == E::Unlock)) {
        event->setStatus(true);
        checks = false;
        if (storedRow(id, row)) {
            if (row.processed)
                return;
            // The stored task, retry count and date are written back unchanged; only the processed
            // mark differs.
            state.rows.add(eventnumber_batch::row{row.task, id, true, row.retries, row.date,
                                                  eventnumber_batch::mode::update});
        }
    }

    bool found = false;
    // True while this call owns the reservation of the id. A return that forgot to release it
    // would leave the id counted as waiting, and later arrivals would be refused.
    bool reserved = false;
    // Defaults for an event without a stored row; takeRetries replaces them when one is found.
    event->setRetryCounter(0);
    event->setLastRetryDate(state.now);
    if (checks) {
        if (!remoteEventList.reserve(id)) {
            enginelog::info(alreadyWaiting(id));
            return;
        }
        // Id 0 is treated as holding no reservation, so there is nothing to give back for it.
        reserved = id != 0;
        const auto drop = [&] {
            if (reserved)
                remoteEventList.release(id);
        };
        // Deletions do not take a row here. For them found stays false, and existsThenRecord
        // chooses between update and insert further down.
        if (state.generating && type != E::DelFile && type != E::DelDir) {
            stored_row taken;
            if (state.takeRow(id, taken)) {
                found = true;
                if (taken.processed) {
                    enginelog::info(alreadyDone(id));
                    drop();
                    return;
                }
                takeRetries(*event, taken, state.dates);
                // A task known from the row also settles relevance: isRelevantEvent answers true
                // at once for a non-zero task, without a lookup.
                if (taken.task != 0)
                    event->setTaskId(taken.task);
            }
        }
        if (!isRelevantEvent(event)) {
            // Outside generation every irrelevant event is recorded. During it, only one at least
            // 100 places after the last recorded, or the batch's final event, is. From index 0, an
            // irrelevant event at 5 writes nothing, one at 130 writes and moves the mark, and the
            // next can write from 230.
            if (!state.generating) {
                markProcessedForEveryTask(*event, state.rows, true);
            } else if (i >= state.lastWriteIndex + 100 || i == state.n - 1) {
                if (i >= state.lastWriteIndex + 100)
                    state.lastWriteIndex = i;
                markProcessedForEveryTask(*event, state.rows, true);
            }
            if (state.generating) {
                // A folder is remembered under its own id and a file under its parent's, because
                // isRelevantEvent searches by parent. If folder 40 was irrelevant, a file added in
                // 40 later in the generation is refused from memory.
                if (type == E::AddDir)
                    verdicts_.remember(event->getTaskId(), event->getTargetId(), false);
                else if (type == E::AddFile || type == E::DelFile)
                    verdicts_.remember(event->getTaskId(), event->getParentId(), false);
            }
            drop();
            return;
        }
        // The same memory for relevant events, stored with their task so that the folder's later
        // contents inherit it. Without a known task there is nothing to pass on.
        if (state.generating && event->getTaskId() != 0) {
            if (type == E::AddDir || type == E::AddFile)
                verdicts_.remember(event->getTaskId(),
                                   type == E::AddDir ? event->getTargetId() : event->getParentId(), true);
        }
    }
    // An event that took a snapshot row already has its row in the table, with the values just
    // copied from it, so nothing is written.
    if (!found) {
        if (state.generating) {
            // The snapshot tells whether the row of this event and task
            // exists. Not found, the event's date is the batch's.
            const bool exists = state.existsThenRecord(id, event->getTaskId());
            state.rows.add(*event, exists ? eventnumber_batch::mode::update : eventnumber_batch::mode::insert,
                           state.nowText);
        } else {
            // Outside generation there is no snapshot to tell insert from update, so the writer is
            // asked for either.
            state.rows.add(*event, eventnumber_batch::mode::upsert);
        }
    }
    // The reservation travels with the event and is used up by push_reserved. An event whose
    // status is set has its row only, and gives its id back here.
    if (!event->getStatus())
        state.ready.emplace_back(event, reserved);
    else if (reserved)
        remoteEventList.release(id);
}

// An irrelevant event belongs to no task, so a processed row is added for each task, and a later
// arrival of the same id can be turned away from its row. The rows are only buffered: the caller
// must flush them.
void EventManager::markProcessedForEveryTask(const RemoteEventEntity& event, eventnumber_batch& rows,
                                             bool insertRows)
{
    for (const SyncTask& task : TaskManager::getInstance()->getTaskList()) {
        if (task.taskId == 0)
            continue;
        // insertRows asks for plain inserts, as the batch does; the single-event intake passes
        // false, since a row of the event may already exist.
        eventnumber_batch::row r{task.taskId,
                                 event.getEventId(),
                                 true,
                                 event.getRetryCounter(),
                                 event.getLastRetryDateStr(),
                                 insertRows ? eventnumber_batch::mode::insert
                                            : eventnumber_batch::mode::upsert};
        rows.add(r);
    }
}

// reserved must be true only when the caller holds the reservation of this id; the push then turns
// it into the queued entry. Priority events go to the front.
void EventManager::queueRemote(const remote_ptr& event, bool reserved)
{
    if (reserved)
        remoteEventList.push_reserved(event, event->getPriority());
    else
        remoteEventList.push(event, event->getPriority());
}

// Works on a copy, so the caller's entity keeps its task, counter and date. The result tells
// whether the event was queued.
bool EventManager::addRemoteEvent(const RemoteEventEntity& event, bool check)
{
    return takeInShared(remote_ptr(new RemoteEventEntity(event)), check);
}

// The single-event intake. It sets the task, counter and date on the shared object itself. False
// means that the id was already waiting, already processed or irrelevant; true means that the
// event was queued.
bool EventManager::takeInShared(const remote_ptr& event, bool check)
{
    const long long id = event->getEventId();
    // An event that already names its task is taken at its word: no reservation, no stored row
    // looked up, no relevance check. Generated events with a task come in this way.
    const bool checks = !isCommandType(event->getEventType()) && event->getTaskId() == 0 && check;
    bool found = false;
    bool reserved = false;
    if (checks) {
        if (!remoteEventList.reserve(id))
            return false;
        reserved = id != 0;
        stored_row row;
        if (storedRow(id, row)) {
            found = true;
            if (row.processed) {
                if (reserved)
                    remoteEventList.release(id);
                return false;
            }
            takeRetries(*event, row);
            if (row.task != 0)
                event->setTaskId(row.task);
        } else {
            event->setRetryCounter(0);
            event->setLastRetryDate(now());
        }
        if (!isRelevantEvent(event)) {
            eventnumber_batch rows(configPath());
            markProcessedForEveryTask(*event, rows, false);
            // Flushed before the id is released: until then a second arrival is refused by the
            // reservation, and from then on by the processed row.
            rows.flush();
            if (reserved)
                remoteEventList.release(id);
            return false;
        }
    }
    // A row that was found is kept as it stands, and an id of zero or below gets none.
    if (!found && id > 0) {
        // The same writer as the batch intake: it waits for the other
        // intakes' transactions instead of losing the row.
        eventnumber_batch rows(configPath());
        rows.add(*event, eventnumber_batch::mode::upsert);
        rows.flush();
    }
    // Queued last, so that the row is in place before the event can be run.
    queueRemote(event, reserved);
    return true;
}

void EventManager::addRemoteEvent(remote_ptr event)
{
    // The pointer is queued as it is, at the back: no check, no reservation and no row. A null one
    // is ignored.
    if (event)
        remoteEventList.push(event, false);
}

void EventManager::addEventToRemoteList(remote_ptr event)
{
    addRemoteEvent(std::move(event));
}

void EventManager::addPriorityRemoteEvent(const RemoteEventEntity& event)
{
    // Straight to the front of the queue, as a copy, without checks or a row.
    remoteEventList.push(remote_ptr(new RemoteEventEntity(event)), true);
}

// Takes in events that already exist as shared objects, without a relevance check. Each id is
// reserved, its row updated or added, and the event queued unless its status is set. Returns the
// number queued; null entries and ids already waiting are skipped and not counted.
int EventManager::addRemoteEventList(QList<remote_ptr>& events)
{
    auto* db = databasesynchronisation::get_instance();
    int queued = 0;
    for (const remote_ptr& event : events) {
        if (!event)
            continue;
        const long long id = event->getEventId();
        if (!remoteEventList.reserve(id))
            continue;
        if (!event->isValidEvent())
            db->updateEvent(id, true, event->getTaskId(), event->getRetryCounter(), event->getLastRetryDate(),
                            false);
        stored_row row;
        if (storedRow(id, row))
            db->updateEvent(id, event->getStatus(), event->getTaskId(), event->getRetryCounter(),
                            event->getLastRetryDate(), false);
        else
            db->addEvent(*event, false);
        // Already finished: the row above is all it needs, and the id is free again.
        if (event->getStatus()) {
            remoteEventList.release(id);
            continue;
        }
        queueRemote(event, id != 0);
        ++queued;
    }
    return queued;
}

void EventManager::addNewSyncEvent(const RemoteEventEntity& event)
{
    {
        // The test for a similar event and the insertion share one lock, so two callers cannot
        // both find the list without it and add it twice.
        auto newSyncRemote = newSyncRemoteEventList.lock();
        if (newSyncRemote->holds_like(event))
            return;
        const remote_ptr copy(new RemoteEventEntity(event));
        if (copy->getPriority())
            newSyncRemote->prepend(copy);
        else
            newSyncRemote->append(copy);
    }
    // Called after the list is unlocked and the event is in it. parkWhenIdle relies on this order:
    // it sees either the event in its last look or its flag cleared from here.
    wakeParked(true, false);
}

void EventManager::addNewSyncEvent(remote_ptr event)
{
    if (!event)
        return;
    {
        // Unlike the copying version, this one does not look for a similar event: it also takes
        // back events that were in the list before, as after a hold.
        auto newSyncRemote = newSyncRemoteEventList.lock();
        if (event->getPriority())
            newSyncRemote->prepend(event);
        else
            newSyncRemote->append(event);
    }
    wakeParked(true, false);
}

QList<remote_ptr> EventManager::newSyncRemoteEvents() const
{
    // The list is copied under the lock, but the events in it are shared, so their state can still
    // change in the caller's hands.
    auto newSyncRemote = newSyncRemoteEventList.lock();
    return newSyncRemote->events();
}

QList<remote_ptr> EventManager::downloadEvents() const
{
    return transferQueues_.downloads().copy();
}

// Generators ----------------------------------------------------------------

bool EventManager::addGeneratedEvent(RemoteEventEntity::EventType type, int taskId, long long targetId,
                                     long long parentId, RemoteEventEntity::Options options,
                                     unsigned long long syncChange, bool priority)
{
    // A non-zero sync change marks the event as coming from a selective synchronisation, and
    // filterEvents later finds it by that number. No event id is set here.
    RemoteEventEntity event(syncChange != 0 ? E::SelectiveSync : E::Generated);
    event.setEventType(type);
    event.setTaskId(taskId);
    event.setTargetId(targetId);
    event.setParentId(parentId);
    event.setOptions(options);
    event.setRelatedSyncChange(syncChange);
    event.setPriority(priority);
    return addRemoteEvent(event, true);
}

bool EventManager::addSyncChangeEvent(int taskId)
{
    // Concerns the task as a whole, hence no target or parent, and has priority, so it goes ahead
    // of the events already queued.
    return getInstance()->addGeneratedEvent(E::SyncTypeChanged, taskId, 0, 0, {}, 0, true);
}

bool EventManager::checkDatabaseErrors(int taskId)
{
    return getInstance()->addGeneratedEvent(E::DatabaseCheck, taskId, 0, 0, {}, 0, true);
}

bool EventManager::addRemoteFileCreationEvent(int taskId, long long targetId, long long parentId,
                                              RemoteEventEntity::Options options,
                                              unsigned long long syncChange)
{
    // This and the folder and deletion versions below leave priority off, so events are handled in
    // the order they were generated. True means queued, not carried out.
    return getInstance()->addGeneratedEvent(E::AddFile, taskId, targetId, parentId, options, syncChange,
                                            false);
}

bool EventManager::addRemoteFolderCreationEvent(int taskId, long long targetId, long long parentId,
                                                RemoteEventEntity::Options options,
                                                unsigned long long syncChange)
{
    return getInstance()->addGeneratedEvent(E::AddDir, taskId, targetId, parentId, options, syncChange,
                                            false);
}

bool EventManager::addRemoteFolderEditionEvent(int taskId, long long targetId, long long parentId,
                                               RemoteEventEntity::Options options,
                                               unsigned long long syncChange)
{
    return getInstance()->addGeneratedEvent(E::ModDir, taskId, targetId, parentId, options, syncChange,
                                            false);
}

bool EventManager::addRemoteFileDeletionEvent(int taskId, long long targetId, long long parentId,
                                              RemoteEventEntity::Options options,
                                              unsigned long long syncChange)
{
    return getInstance()->addGeneratedEvent(E::DelFile, taskId, targetId, parentId, options, syncChange,
                                            false);
}

bool EventManager::addRemoteFolderDeletionEvent(int taskId, long long targetId, long long parentId,
                                                RemoteEventEntity::Options options,
                                                unsigned long long syncChange)
{
    return getInstance()->addGeneratedEvent(E::DelDir, taskId, targetId, parentId, options, syncChange,
                                            false);
}

// Relevance -----------------------------------------------------------------

int EventManager::taskOfFolder(long long folderId) const
{
    // The database knows folders by their rows. One it has no task for can still be the remote
    // folder a task is attached to, which the task list tells. 0 when neither knows it.
    if (const int task = databasesynchronisation::get_instance()->getTaskIdFromFolderId(folderId))
        return task;
    for (const SyncTask& task : TaskManager::getInstance()->getTaskList())
        if (task.taskId != 0 && task.remoteFolderId == folderId)
            return task.taskId;
    return 0;
}

// Decides whether an event concerns a task, and sets that task on it when found. The sources go
// from cheap to costly: the task already set, the folder itself, the generation's memory, the
// database and last the platform. A true answer does not promise a task: it can still be 0.
bool EventManager::isRelevantEvent(const remote_ptr& event)
{
    if (event->getTaskId() != 0)
        return true;
    const int type = event->getEventType();
    // A folder event with parent 0 has no parent to look up, and a rights event is about its
    // target, so the target gives the task in both cases.
    if (((type == E::AddDir || type == E::DelDir) && event->getParentId() == 0) || type == E::AddRights ||
        type == E::ModRights || type == E::DelRights) {
        // Relevant; its task is the one of the folder concerned (0: none known).
        event->setTaskId(taskOfFolder(event->getTargetId()));
        return true;
    }
    if (getEventManagerStatus() == Generating &&
        (type == E::AddFile || type == E::DelFile || type == E::AddDir)) {
        // A remembered parent ends the search either way, sparing the database and the platform. A
        // parent not met yet goes through the full search below.
        FolderIdForEventInit_t verdict;
        if (verdicts_.find(event->getParentId(), verdict)) {
            if (verdict.relevant)
                event->setTaskId(verdict.taskId);
            return verdict.relevant;
        }
    }
    auto* db = databasesynchronisation::get_instance();
    // Only a modification names something that may already have a row of its own. If file 12 is
    // recorded under task 3 and now reports an unknown parent, its own row still gives 3.
    const auto fromTarget = [&]() -> int {
        if (type == E::ModDir)
            return db->getTaskIdFromFolderId(event->getTargetId());
        if (type == E::ModFile)
            return db->getTaskIdFromFileId(event->getTargetId());
        return 0;
    };
    const int task = db->getTaskIdFromFolderId(event->getParentId());
    // The parent's row names a task that the task manager does not have. The item's own row may
    // still give one; if not, the event is irrelevant and the platform is not asked.
    if (task != 0 && !TaskManager::getInstance()->getTask(task)) {
        const int other = fromTarget();
        if (other != 0) {
            event->setTaskId(other);
            return true;
        }
        enginelog::info("[EVT] événement non pertinent id=" + std::to_string(event->getEventId()) +
                        " : dossier parent id=" + std::to_string(event->getParentId()) +
                        " abstent de la BDD");
        return false;
    }
    if (task != 0) {
        event->setTaskId(task);
        return true;
    }
    // The parent has no row; a modified item can still be known by its own.
    const int other = fromTarget();
    if (other != 0) {
        event->setTaskId(other);
        return true;
    }
    int answer = platform_answer::ok;
    if (neighbours_.access->folder_in_task(event, answer))
        return true;
    // The platform gave no verdict, so the event is kept: answering false would have it marked
    // processed for every task. The connection is taken down as well.
    if (answer == platform_answer::refused || answer == platform_answer::no_connection) {
        neighbours_.access->disconnect();
        if (neighbours_.connection)
            neighbours_.connection->handle_disconnect();
        return true;
    }
    return false;
}

// Queries -------------------------------------------------------------------

bool EventManager::remoteEventAlreadyExist(long long eventId) const
{
    return remoteEventList.contains(eventId);
}

// Looks for a waiting creation of the target, first in the remote queue and then among the
// downloads, where file creations can already have moved. With drop, the first match is told to
// drop itself; it is not taken out of its list here.
bool EventManager::hasRemoteCreation(long long targetId, bool drop, int type)
{
    const auto select = [targetId, type](const remote_ptr& event) {
        return !event->getStatus() && event->getTargetId() == targetId && event->getEventType() == type;
    };
    if (const remote_ptr queued = remoteEventList.find_first(select)) {
        if (drop)
            queued->dropEvent();
        return true;
    }
    // Held for the whole loop, so the list cannot change under it.
    auto downloads = transferQueues_.downloads().lock();
    for (const remote_ptr& event : *downloads)
        if (select(event)) {
            if (drop)
                event->dropEvent();
            return true;
        }
    return false;
}

bool EventManager::hasRemoteFileEventCreation(long long targetId, bool drop)
{
    return hasRemoteCreation(targetId, drop, E::AddFile);
}

bool EventManager::hasRemoteFolderEventCreation(long long targetId, bool drop)
{
    return hasRemoteCreation(targetId, drop, E::AddDir);
}

bool EventManager::hasRemoteEventInFolder(long long folderId)
{
    {
        // The block ends before the next list is searched, so the downloads' lock is not held
        // together with another queue's.
        auto downloads = transferQueues_.downloads().lock();
        for (const remote_ptr& event : *downloads)
            if (event->getParentId() == folderId)
                return true;
    }
    const auto select = [folderId](const remote_ptr& event) {
        // Finished events still in a list do not count.
        return !event->getStatus() && event->getParentId() == folderId;
    };
    if (remoteEventList.find_first(select))
        return true;
    auto newSyncRemote = newSyncRemoteEventList.lock();
    for (const remote_ptr& event : *newSyncRemote)
        if (select(event))
            return true;
    return false;
}

bool EventManager::localFolderExists(long long folderId)
{
    return databasesynchronisation::get_instance()->localFolderExists(folderId);
}

bool EventManager::findTask(const remote_ptr& event, int task)
{
    // Set even when it is 0, so the event then has no task; the stored row is changed only for a
    // task that was found.
    event->setTaskId(task);
    if (task == 0)
        return false;
    databasesynchronisation::get_instance()->updateEvent(event->getEventId(), event->getStatus(), task,
                                                         event->getRetryCounter(), event->getLastRetryDate(),
                                                         false);
    return true;
}

bool EventManager::findEventTaskId(const remote_ptr& event)
{
    // By parent folder, which also works for a file that has no row yet; the version below needs
    // the file itself to be known.
    return findTask(event,
                    databasesynchronisation::get_instance()->getTaskIdFromFolderId(event->getParentId()));
}

bool EventManager::findEventTaskIdFromExistingFile(const remote_ptr& event)
{
    return findTask(event,
                    databasesynchronisation::get_instance()->getTaskIdFromFileId(event->getTargetId()));
}

void EventManager::removeRemoteEventInTask(int taskId)
{
    const auto inTask = [taskId](const remote_ptr& event) { return event->getTaskId() == taskId; };
    {
        auto newSyncRemote = newSyncRemoteEventList.lock();
        newSyncRemote->remove_if(inTask);
    }
    remoteEventList.remove_if(inTask);
    transferQueues_.remove_downloads_in_task(taskId);
}

// Withdraws the events of cancelled sync changes from wherever they may wait: the worker's batch,
// the queues, the delayed lists, the hold waits and the running downloads. Each list is handled
// under its own lock.
void EventManager::filterEvents(const QList<unsigned long long>& changeIds)
{
    if (neighbours_.remote_worker)
        neighbours_.remote_worker->filter_events(changeIds);
    // The change ids are captured by value because the posted call below can run after this method
    // has returned. Sync type changes go whatever their change id, and events with their status
    // set stay.
    const auto replaced = [changeIds](const remote_ptr& event) {
        return event && !event->getStatus() &&
               (event->getEventType() == E::SyncTypeChanged ||
                changeIds.contains(event->getRelatedSyncChange()));
    };
    // Keeps the order of the remaining events. The caller must hold the lock that guards the list.
    const auto drop = [&replaced](QList<remote_ptr>& list) {
        list.erase(std::remove_if(list.begin(), list.end(), replaced), list.end());
    };
    remoteEventList.remove_if(replaced);
    {
        auto downloads = transferQueues_.downloads().lock();
        drop(*downloads);
    }
    // Events parked for a later try would otherwise come back and act on a
    // folder whose synchronisation was switched off meanwhile.
    {
        auto newSyncRemote = newSyncRemoteEventList.lock();
        newSyncRemote->remove_if(replaced);
    }
    {
        // One mutex guards both delayed lists.
        QMutexLocker lock(&delayedRemoteListsMutex);
        drop(delayedRemoteEventList);
        drop(proxyDelayedRemoteEventList);
    }
    // The hold waits belong to the coordinator's thread.
    postToCoordinator([this, replaced] {
        // What waits for a path has changed, so the dispatch is refreshed, as it is whenever a
        // wait is added or released.
        holdWaits.drop_remote(replaced);
        transferDispatch_.refresh_next_on_end();
    });
    // With a separate transfer runner, the running downloads are its to stop; the pool below is
    // looked at only without one.
    if (neighbours_.transfers) {
        neighbours_.transfers->filter_events(changeIds);
        return;
    }
    // Running downloads of the cancelled changes stop.
    auto downloads = transferQueues_.downloads().lock();
    for (const auto& slot : transferDispatch_.pool()) {
        // A slot that took its next download runs that one.
        remote_ptr held = slot->takenAhead();
        // Nothing taken ahead: the slot's current event, possibly null, is the one to judge.
        if (!held)
            held = slot->getRemoteEvent();
        // Only the change id counts here, not the event type as in the lists. The download is
        // asked to stop; this method does not wait for it.
        if (held && !held->getStatus() && changeIds.contains(held->getRelatedSyncChange()))
            slot->interrupt();
    }
}

// Presync count -------------------------------------------------------------

void EventManager::addPresyncEventCount(int n)
{
    presync_->add(n);
}

void EventManager::onPresyncEventDestroyed()
{
    // Posted when the count reached zero; a batch taken in meanwhile raised it again.
    const std::shared_ptr<user_notifier> user = notifier();
    // The notifier can be null, and then nothing is shown. The local pointer keeps it alive during
    // the call.
    if (presync_->count() == 0 && user)
        user->add(internationalizationmanager::get(QStringLiteral("TV_GUI_NOTIFICATION_PRESYNC_TITLE")),
                  internationalizationmanager::get(QStringLiteral("TV_GUI_NOTIFICATION_PRESYNC_DONE")),
                  QString());
}
