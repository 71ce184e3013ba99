// Wrappers of config.db: settings, properties, tasks and event numbers, each
// under the configuration file's mutex.

#include "storage/TaskManager.h"
#include "storage/configdatabase.h"
#include "storage/databasesynchronisation.h"
#include "storage/databasesynchronisation_p.h"
#include "storage/tasktables.h"
#include "storage/userconfig.h"

using dbsync::CONFIG;
using dbsync::run;

// Gives the rest of the program locked access to config.db without holding any SQL itself. A
// wrapper hands its arguments to configdatabase, tasktables or eventnumbertable inside run, which
// takes config_mutex, acquires the kept connection, makes the call and unlocks. The failure value
// is what a caller gets when the file cannot be opened, and its type also sets the return type of
// run. The event methods add rules on top: some ids are answered with success before the lock, and
// a handled event is spread to other tasks through several separately locked calls.
#define CONFIG_CALL(failed, expr)                                                                            \
    run(config_mutex, *config_db, CONFIG, config_path, failed, nullptr, [&](sqlite3* db) { return expr; })

namespace {
// What the event readers give when the file cannot be opened.
RemoteEventEntity empty_event()
{
    return RemoteEventEntity(RemoteEventEntity::Platform);
}
} // namespace

QString databasesynchronisation::getOwnerId()
{
    return CONFIG_CALL(QString(), configdatabase::getOwnerId(db));
}

// A null pointer comes back when the file cannot be opened, so test the result before using it.
std::unique_ptr<userconfig> databasesynchronisation::get_config()
{
    return CONFIG_CALL(std::unique_ptr<userconfig>(), configdatabase::get_config(db));
}

bool databasesynchronisation::set_config(userconfig const* config)
{
    return CONFIG_CALL(false, configdatabase::set_config(config, db));
}

bool databasesynchronisation::set_property(std::string const& name, std::string const& value)
{
    return CONFIG_CALL(false, configdatabase::set_property(name, value, db));
}

bool databasesynchronisation::delete_property(std::string const& name)
{
    return CONFIG_CALL(false, configdatabase::delete_property(name, db));
}

// When the file cannot be opened the call never runs: the result is false, and value and found
// stay as the caller set them.
bool databasesynchronisation::get_property(std::string const& name, std::string& value, bool& found)
{
    return CONFIG_CALL(false, configdatabase::get_property(name, value, found, db));
}

// The failure value 0 is an int, so the id from tasktables is cast to int to match.
int databasesynchronisation::addTask(syncjob const& job)
{
    return CONFIG_CALL(0, static_cast<int>(tasktables::addTask(job, db)));
}

bool databasesynchronisation::addSyncFolders(int task_id, QList<long long> const& folder_ids)
{
    return CONFIG_CALL(false, tasktables::addSyncFolders(task_id, folder_ids, db));
}

// An unopenable file gives an empty list, which looks the same as a task without folders.
QList<long long> databasesynchronisation::getSyncFolders(int task_id)
{
    return CONFIG_CALL(QList<long long>(), tasktables::getSyncFolders(task_id, db));
}

bool databasesynchronisation::deleteSyncFolders(int task_id)
{
    return CONFIG_CALL(false, tasktables::deleteSyncFolders(task_id, db));
}

bool databasesynchronisation::addTaskStatus(int task_id, std::string priority, bool already_sync)
{
    return CONFIG_CALL(false, tasktables::addTaskStatus(task_id, priority, already_sync, db));
}

bool databasesynchronisation::updateTaskStatus(int task_id, bool already_sync)
{
    return CONFIG_CALL(false, tasktables::updateTaskStatus(task_id, already_sync, db));
}

bool databasesynchronisation::updateTaskStatus(int task_id, bool already_sync, std::string priority)
{
    return CONFIG_CALL(false, tasktables::updateTaskStatus(task_id, already_sync, priority, db));
}

int databasesynchronisation::getTaskStatus(int task_id, std::string& priority, bool& already_sync)
{
    return CONFIG_CALL(0, tasktables::getTaskStatus(task_id, priority, already_sync, db));
}

QList<SyncTask> databasesynchronisation::getTasksSync()
{
    return CONFIG_CALL(QList<SyncTask>(), tasktables::getTasksSync(db));
}

bool databasesynchronisation::deleteTaskStatus(int task_id)
{
    return CONFIG_CALL(false, tasktables::deleteTaskStatus(task_id, db));
}

bool databasesynchronisation::deleteTask(int task_id)
{
    return CONFIG_CALL(false, tasktables::deleteTask(task_id, db));
}

bool databasesynchronisation::add_events_numbers(eventnumbersmap* numbers)
{
    return CONFIG_CALL(false, eventnumbertable::add_events_numbers(numbers, db));
}

// With force the event is inserted without a lookup; otherwise a row with the same event and task
// is updated and a missing one is inserted. Event 57 of task 3 sent twice without force thus ends
// as one insert and one update.
bool databasesynchronisation::addEvent(RemoteEventEntity const& event, bool force)
{
    // An id of 0 or below is skipped and reported as success, before the file is touched.
    if (event.getEventId() <= 0)
        return true;
    // Lookup and write share one hold of the mutex, so no other wrapper call can add the same row
    // between them.
    return CONFIG_CALL(false, [&]() {
        if (force)
            return eventnumbertable::addEvent(event, db);
        const RemoteEventEntity stored =
            eventnumbertable::getEventFromIdAndTask(event.getEventId(), event.getTaskId(), db);
        // The lookup has no found flag: a row counts as found when the returned entity carries
        // both ids asked for.
        if (stored.getEventId() == event.getEventId() && stored.getTaskId() == event.getTaskId())
            return eventnumbertable::updateEvent(event, db);
        return eventnumbertable::addEvent(event, db);
    }());
}

bool databasesynchronisation::updateEvent(RemoteEventEntity const& event)
{
    return CONFIG_CALL(false, eventnumbertable::updateEvent(event, db));
}

// Updates the event's row for one task, then, if it is handled, gives the other tasks a row for
// it. With tasks 3, 4 and 5, handling event 57 for task 3 updates that row, leaves task 4 alone if
// it already has one, and adds a copy for task 5.
bool databasesynchronisation::updateEvent(long long event_id, bool handled, int task_id, int retry_count,
                                          QDateTime last_retry_date, bool force)
{
    // force lets an id of 0 or below reach the update of the given task's row; it still never
    // spreads to other tasks.
    if (event_id <= 0 && !force)
        return true;
    // The parameters carry no source, so the entity is built with source value 0.
    RemoteEventEntity event(static_cast<RemoteEventEntity::Src>(0));
    event.setEventId(event_id);
    event.setStatus(handled);
    event.setTaskId(task_id);
    event.setRetryCounter(retry_count);
    event.setLastRetryDate(last_retry_date);
    // If the task's own row cannot be updated, nothing is copied to the others.
    if (!updateEvent(event))
        return false;
    if (!handled || event_id <= 0)
        return true;
    // A handled event counts as handled for every other task as well. The
    // config mutex is taken per call, never across steps.
    for (const SyncTask& task : TaskManager::getInstance()->getTaskList()) {
        // Task id 0 gets no copy, and the given task was already updated above.
        if (task.taskId == 0 || task.taskId == task_id)
            continue;
        const RemoteEventEntity stored = getEventFromIdAndTask(event_id, task.taskId);
        // A row this task already has is kept with its own status and retry data.
        if (stored.getTaskId() == task.taskId && stored.getEventId() == event_id)
            continue;
        RemoteEventEntity copy(static_cast<RemoteEventEntity::Src>(0));
        copy.setEventId(event_id);
        copy.setStatus(handled);
        copy.setTaskId(task.taskId);
        copy.setRetryCounter(retry_count);
        copy.setLastRetryDate(last_retry_date);
        // The lock was released after the lookup, so force stays false: a row added meanwhile is
        // updated instead of inserted twice.
        addEvent(copy, false);
    }
    // True speaks for the given task's row; the results of the copies are not part of it.
    return true;
}

RemoteEventEntity databasesynchronisation::getEventFromIdAndTask(long long event_id, int task_id)
{
    return CONFIG_CALL(empty_event(), eventnumbertable::getEventFromIdAndTask(event_id, task_id, db));
}

bool databasesynchronisation::updateEventWithTask(RemoteEventEntity const& event)
{
    return CONFIG_CALL(false, eventnumbertable::updateEventWithTask(event, db));
}

bool databasesynchronisation::deleteEventWithId(long long event_id)
{
    return CONFIG_CALL(false, eventnumbertable::deleteEventWithId(event_id, db));
}

std::unique_ptr<eventnumberlist> databasesynchronisation::get_events_numbers(int task_id)
{
    return CONFIG_CALL(std::unique_ptr<eventnumberlist>(), eventnumbertable::get_events_numbers(task_id, db));
}

QList<RemoteEventEntity> databasesynchronisation::getEventTable()
{
    return CONFIG_CALL(QList<RemoteEventEntity>(), eventnumbertable::getEventTable(db));
}

RemoteEventEntity databasesynchronisation::getEventFromId(long long event_id)
{
    return CONFIG_CALL(empty_event(), eventnumbertable::getEventFromId(event_id, db));
}

QList<RemoteEventEntity> databasesynchronisation::getEventsInTask(int task_id)
{
    return CONFIG_CALL(QList<RemoteEventEntity>(), eventnumbertable::getEventsInTask(task_id, db));
}

// 0 also stands for a file that cannot be opened.
long long databasesynchronisation::getLastEventId()
{
    return CONFIG_CALL(0LL, eventnumbertable::getLastEventId(db));
}

bool databasesynchronisation::delete_events_numbers(int task_id)
{
    return CONFIG_CALL(false, eventnumbertable::delete_events_numbers(task_id, db));
}

// The log line is written before the id is checked, so it also appears for calls that delete
// nothing.
bool databasesynchronisation::delete_events_numbers(int task_id, long event_id)
{
    dblog::write(dblog::info, "[DBG] Suppression des evenements depuis evid=" + std::to_string(event_id));
    // A negative id must stop here: the cast to unsigned long below would turn -1 into the largest
    // value. 0 is passed on.
    if (event_id < 0)
        return true;
    return CONFIG_CALL(
        false, eventnumbertable::delete_events_numbers(task_id, static_cast<unsigned long>(event_id), db));
}

bool databasesynchronisation::trim_handled_events(int task_id)
{
    return CONFIG_CALL(false, eventnumbertable::trim_handled(task_id, db));
}

bool databasesynchronisation::deleteUpperEventNumbers(int task_id, long event_id)
{
    dblog::write(dblog::info,
                 "[DBG] Suppression des evenements superieur a evid=" + std::to_string(event_id));
    // Unlike delete_events_numbers, 0 is turned away here as well, and the call reports success
    // without deleting.
    if (event_id <= 0)
        return true;
    return CONFIG_CALL(
        false, eventnumbertable::deleteUpperEventNumber(task_id, static_cast<unsigned long>(event_id), db));
}

bool databasesynchronisation::purgeEventNumbers()
{
    return CONFIG_CALL(false, eventnumbertable::purgeEventNumbers(db));
}
