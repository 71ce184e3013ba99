#pragma once

#include "model/RemoteEventEntity.h"
#include "storage/databaseframe.h"

#include <QList>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

// Event numbers of one task: remote event number -> handled.
using taskeventnumbers = std::unordered_map<unsigned long long, bool>;
// Event numbers of every task: task id -> its numbers. Whoever holds the
// pointer deletes it.
using eventnumbersmap = std::unordered_map<int, taskeventnumbers>;
// (event number, handled) in ascending order of number.
using eventnumberlist = std::vector<std::pair<unsigned long long, bool>>;

// The eventnumber table of config.db: the remote events of each task, pending
// or handled, with their retry counters.
class eventnumbertable : public databaseframe
{
public:
    static constexpr int EVENTNUMBER_TABLE_COLUMN_COUNT = 5;
    // Rows per INSERT of the batch writer: a term counter grows by 3 per row
    // and must stay below this bound.
    static constexpr int BATCH_TERM_LIMIT = 300;
    static constexpr std::size_t MAX_STATEMENT_LENGTH = 1000000000;
    // Values per IN (...) list, well below SQLite's bound-parameter limit.
    static constexpr std::size_t IN_LIST_CHUNK = 500;

    // Writers (locked-retry rule).
    static bool addEvent(const RemoteEventEntity& event, sqlite3* db);
    static bool updateEvent(const RemoteEventEntity& event, sqlite3* db);
    static bool updateEventWithTask(const RemoteEventEntity& event, sqlite3* db);
    static bool deleteEventWithId(long long eventId, sqlite3* db);
    static bool purgeEventNumbers(sqlite3* db);
    static bool delete_events_numbers(int taskId, sqlite3* db);
    static bool delete_events_numbers(int taskId, unsigned long bound, sqlite3* db);
    static bool deleteUpperEventNumber(int taskId, unsigned long bound, sqlite3* db);
    // Batch writer: one transaction for the whole map. The map stays with the caller.
    static bool add_events_numbers(const eventnumbersmap* numbers, sqlite3* db);
    // Batch deleter of the given numbers of one task.
    static bool delete_events_numbers(const taskeventnumbers& numbers, int taskId, bool ownTransaction,
                                      sqlite3* db);

    // Readers.
    static QList<RemoteEventEntity> getEventTable(sqlite3* db);
    static QList<RemoteEventEntity> getEventsInTask(int taskId, sqlite3* db);
    static RemoteEventEntity getEventFromId(long long eventId, sqlite3* db);
    static RemoteEventEntity getEventFromIdAndTask(long long eventId, int taskId, sqlite3* db);
    static long long getLastEventId(sqlite3* db);
    // Null on any failure.
    static std::unique_ptr<eventnumberlist> get_events_numbers(int taskId, sqlite3* db);
    // Forgets the handled numbers below the task's resume point, as a task
    // start does, so that a client that keeps running keeps a small table.
    static bool trim_handled(int taskId, sqlite3* db);
};

// The index the per-event updates and the batch deletions look rows up by;
// made at each start where an older database lacks it.
inline constexpr const char* EVENTNUMBER_TASK_EVENT_INDEX =
    "CREATE INDEX IF NOT EXISTS eventnumber_task_event_idx ON eventnumber (taskid, eventid)";

// Resume point of a task from its stored numbers (ascending): the number the
// event stream resumes after, and the backlog of numbers to carry out or keep.
struct eventresume
{
    unsigned long long resume = 0;
    eventnumberlist backlog;
};
eventresume compute_event_resume(const eventnumberlist& rows);
