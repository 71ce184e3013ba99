/*
 * Holds typed events between the code that adds them and the threads that handle them. add_event
 * filters or merges; get_event moves the first ready event to the in-progress list under the given
 * thread id; the event must then come back through mark_as_done, which deletes it, or
 * mark_as_failed, which normally queues it again. Transfer entries point at events without owning
 * them. Mutexes held together are taken in the order events, in progress, transfers, stopped
 * directories; code that needs another order releases one before taking the next.
 */
#include "presync/eventsmanager.h"
#include "MiscClasses/singletoncreation.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/threadinterruptions.h"
#include "http/connectionspeedmanager.h"
#include "model/internal_locks.h"
#include "model/presyncclock.h"
#include "storage/eventnumbersmanager.h"

#include <algorithm>
#include <vector>

std::atomic<eventsmanager*> eventsmanager::me{nullptr};

eventsmanager* eventsmanager::get_instance()
{
    return singletoncreation::get_or_create(me, [] { return new eventsmanager(); });
}

void eventsmanager::dispose()
{
    // The destructor is private: freed here, under the same creation lock.
    std::lock_guard<std::mutex> lock(singletoncreation::creation_mutex<eventsmanager>());
    delete me.exchange(nullptr);
}

eventsmanager::~eventsmanager()
{
    for (auto* event : events)
        delete event;
    // The events themselves are still in their handlers' hands.
    for (auto* record : events_in_progress)
        delete record;
}

// Bug reports belong to no sync directory here, so stopping one leaves them alone.
bool eventsmanager::is_linked_to_a_task(eventbase* event)
{
    return event->get_type() != typedeventtype::upload_bug_report;
}

// The caller must hold stopped_sync_dirs_mutex.
bool eventsmanager::is_stopped(eventbase* event)
{
    return is_linked_to_a_task(event) && std::find(stopped_sync_dirs.begin(), stopped_sync_dirs.end(),
                                                   event->get_task_id()) != stopped_sync_dirs.end();
}

// Takes ownership in every case: the event may be deleted or merged into a queued one before this
// returns, so the caller must not use the pointer afterwards.
void eventsmanager::add_event(eventbase* event)
{
    {
        // This lock ends with its block, before events_mutex is taken.
        // stop_accepting_events_for_sync_dir takes the two in the opposite order, so holding both
        // here could deadlock.
        std::lock_guard<std::mutex> stopped(stopped_sync_dirs_mutex);
        if (is_stopped(event)) {
            delete event;
            return;
        }
    }
    std::lock_guard<std::mutex> lock(events_mutex);
    if (!is_event_interesting(event)) {
        delete event;
        return;
    }
    const int type = event->get_type();
    if (type != typedeventtype::right && type != typedeventtype::partial_sync) {
        events.push_back(event);
        return;
    }
    // Right and partial sync events are gathered into the one already queued for the same task. An
    // event in progress is no longer in this list, so a change arriving meanwhile is queued
    // separately.
    const auto queued = std::find_if(events.begin(), events.end(), [&](eventbase* e) {
        return e->get_type() == type && e->get_task_id() == event->get_task_id();
    });
    const auto now = presyncclock::now();
    if (queued == events.end()) {
        if (type == typedeventtype::right)
            static_cast<evright*>(event)->last_update = now;
        else
            static_cast<evpartialsync*>(event)->last_update = now;
        events.push_back(event);
        return;
    }
    if (type == typedeventtype::right) {
        auto* target = static_cast<evright*>(*queued);
        const auto* source = static_cast<evright*>(event);
        // Appending keeps the oldest change in front, where the handler takes its event number.
        // The new date restarts the quiet period: if a second change comes half a period after the
        // first, both become ready one and a half periods after the first.
        target->changes.insert(target->changes.end(), source->changes.begin(), source->changes.end());
        target->last_update = now;
    } else {
        auto* target = static_cast<evpartialsync*>(*queued);
        const auto* source = static_cast<evpartialsync*>(event);
        target->folder_ids.insert(target->folder_ids.end(), source->folder_ids.begin(),
                                  source->folder_ids.end());
        target->event_numbers.insert(target->event_numbers.end(), source->event_numbers.begin(),
                                     source->event_numbers.end());
        target->last_update = now;
    }
    delete event;
}

// Refuses a transfer that is already queued. The caller holds events_mutex. Events in progress are
// not compared, so a transfer identical to a running one is accepted.
bool eventsmanager::is_event_interesting(eventbase* event)
{
    const int type = event->get_type();
    if (type == typedeventtype::upload_file) {
        const auto* upload = static_cast<evuploadfile*>(event);
        return std::none_of(events.begin(), events.end(), [&](eventbase* e) {
            if (e->get_type() != typedeventtype::upload_file)
                return false;
            const auto* queued = static_cast<evuploadfile*>(e);
            return queued->sync_dir_id == upload->sync_dir_id && queued->local_path == upload->local_path &&
                   queued->folder_id == upload->folder_id;
        });
    }
    if (type == typedeventtype::download_file) {
        const auto* download = static_cast<evdownloadfile*>(event);
        return std::none_of(events.begin(), events.end(), [&](eventbase* e) {
            if (e->get_type() != typedeventtype::download_file)
                return false;
            const auto* queued = static_cast<evdownloadfile*>(e);
            return queued->sync_dir_id == download->sync_dir_id &&
                   queued->local_path == download->local_path && queued->file_id == download->file_id;
        });
    }
    return true;
}

// A false answer leaves the event in the queue, so get_event passes over it and can take a later
// one that is ready.
bool eventsmanager::can_be_processed(eventbase* event)
{
    if (!event->wait_time_exceeded())
        return false;
    const int type = event->get_type();
    if (type == typedeventtype::upload_file) {
        const auto* upload = static_cast<evuploadfile*>(event);
        return !internal_locks::get_instance()->is_locked(
            genericfilesystem::make_normalized_path(upload->local_path));
    }
    if (type == typedeventtype::right || type == typedeventtype::partial_sync) {
        const auto last = type == typedeventtype::right ? static_cast<evright*>(event)->last_update
                                                        : static_cast<evpartialsync*>(event)->last_update;
        // An event without a date has no quiet period to wait for and is ready at once.
        return last.is_not_a_date_time() ||
               presyncclock::now() - last >= boost::posix_time::milliseconds(QUIET_TIME_MS);
    }
    return true;
}

// Returns null when nothing is ready, even if events are waiting. Both locks are held so that code
// which also takes both, such as get_events_number, sees the event in exactly one list.
eventbase* eventsmanager::get_event(const boost::thread::id& thread_id)
{
    std::lock_guard<std::mutex> lock(events_mutex);
    std::lock_guard<std::mutex> progress(in_progress_mutex);
    const auto found =
        std::find_if(events.begin(), events.end(), [&](eventbase* e) { return can_be_processed(e); });
    if (found == events.end())
        return nullptr;
    eventbase* event = *found;
    events.erase(found);
    // The thread id lets the interrupt methods reach the handler of this event.
    events_in_progress.push_back(new threadeventassoc{event, thread_id}); // owned by the list
    logger::get_instance()->log(
        internationalizationmanager::get_instance()->get_translation_for(
            "TV2_EVENTS_COUNT", std::to_string(events.size()), std::to_string(events_in_progress.size())),
        LoggingLevel::DEBUG, guilogging::NO_GUI);
    return event;
}

// Ends the event for good, even when its transfer failed, and deletes it; the pointer is dead
// afterwards.
void eventsmanager::mark_as_done(eventbase* event, bool transfer_failed)
{
    // Reported before any queue lock is taken.
    std::vector<std::uint64_t> numbers;
    // The numbers are read only now because handlers may have removed those passed on to raw
    // events: a partial sync that held 7 and 8 and gave away 7 reports just 8. An upload with
    // number 0 reports none.
    const int type = event->get_type();
    if (type == typedeventtype::download_file)
        numbers.push_back(static_cast<evdownloadfile*>(event)->event_number);
    else if (type == typedeventtype::upload_file && static_cast<evuploadfile*>(event)->event_number != 0)
        numbers.push_back(static_cast<evuploadfile*>(event)->event_number);
    else if (type == typedeventtype::right)
        for (const auto& change : static_cast<evright*>(event)->changes)
            numbers.push_back(change.event_number);
    else if (type == typedeventtype::partial_sync)
        numbers.assign(static_cast<evpartialsync*>(event)->event_numbers.begin(),
                       static_cast<evpartialsync*>(event)->event_numbers.end());
    else if (type == typedeventtype::download_folder)
        numbers.push_back(static_cast<evdownloadfolder*>(event)->event_number);
    for (const auto number : numbers)
        eventnumbersmanager::get_instance()->update_event_number(event->get_task_id(), number, true);

    if (type == typedeventtype::upload_file || type == typedeventtype::download_file) {
        std::lock_guard<std::mutex> lock(transfers_mutex);
        const auto entry = std::find_if(transfers.begin(), transfers.end(),
                                        [&](const transfereventassoc& t) { return t.event == event; });
        if (entry != transfers.end()) {
            if (type == typedeventtype::download_file && !entry->message.empty() && !transfer_failed)
                logger::get_instance()->log(entry->message, LoggingLevel::ALL, guilogging::TRANSFER);
            if (transfer_failed)
                ConnectionSpeedManager::get_instance()->mark_transfer_as_failed(entry->transfer_id);
            else
                ConnectionSpeedManager::get_instance()->mark_transfer_as_done(entry->transfer_id);
            transfers.erase(entry);
        }
    }
    {
        // The record has to go before the event: interrupt_upload_task and download_event_exists
        // read the event through it under this lock and would otherwise meet a deleted object.
        std::lock_guard<std::mutex> lock(in_progress_mutex);
        const auto record = std::find_if(events_in_progress.begin(), events_in_progress.end(),
                                         [&](threadeventassoc* r) { return r->event == event; });
        if (record != events_in_progress.end()) {
            delete *record;
            events_in_progress.erase(record);
        }
    }
    delete event;
}

// Puts the event at the back of the queue, behind those already waiting, unless its sync directory
// has been stopped, in which case it is deleted.
void eventsmanager::mark_as_failed(eventbase* event)
{
    bool drop = false;
    {
        std::lock_guard<std::mutex> lock(stopped_sync_dirs_mutex);
        drop = !stopped_sync_dirs.empty() && is_stopped(event);
    }
    const int type = event->get_type();
    if (type == typedeventtype::upload_file || type == typedeventtype::download_file) {
        std::lock_guard<std::mutex> lock(transfers_mutex);
        const auto entry = std::find_if(transfers.begin(), transfers.end(),
                                        [&](const transfereventassoc& t) { return t.event == event; });
        // Keeping an upload's entry lets prioritize_transfer find it while it waits for its retry.
        // A download loses its entry and needs a new register_transfer to be found again.
        if (entry != transfers.end()) {
            ConnectionSpeedManager::get_instance()->mark_transfer_as_failed(entry->transfer_id);
            // A retried upload keeps its entry.
            if (type == typedeventtype::download_file || drop)
                transfers.erase(entry);
        }
    }
    std::lock_guard<std::mutex> lock(events_mutex);
    std::lock_guard<std::mutex> progress(in_progress_mutex);
    const auto record = std::find_if(events_in_progress.begin(), events_in_progress.end(),
                                     [&](threadeventassoc* r) { return r->event == event; });
    if (record != events_in_progress.end()) {
        delete *record;
        events_in_progress.erase(record);
    }
    if (drop)
        delete event;
    else
        events.push_back(event);
}

// Compares the file id alone, so a download of that file for another sync directory also counts.
bool eventsmanager::download_event_exists(std::int64_t file_id)
{
    const auto matches = [&](eventbase* e) {
        return e->get_type() == typedeventtype::download_file &&
               static_cast<evdownloadfile*>(e)->file_id == file_id;
    };
    std::lock_guard<std::mutex> lock(events_mutex);
    std::lock_guard<std::mutex> progress(in_progress_mutex);
    return std::any_of(events.begin(), events.end(), matches) ||
           std::any_of(events_in_progress.begin(), events_in_progress.end(),
                       [&](threadeventassoc* r) { return matches(r->event); });
}

// With 3 events queued and 2 in progress, both flags together give 5 and queued alone gives 3.
std::uint64_t eventsmanager::get_events_number(bool queued, bool in_progress)
{
    std::lock_guard<std::mutex> lock(events_mutex);
    std::lock_guard<std::mutex> progress(in_progress_mutex);
    return (queued ? events.size() : 0) + (in_progress ? events_in_progress.size() : 0);
}

// Reaches only uploads in progress, and just the first match. Both paths are normalised so that
// they are compared in the same form. True means that the interruption was requested, not that the
// thread has stopped.
bool eventsmanager::interrupt_upload_task(const std::string& path)
{
    const std::string wanted = genericfilesystem::make_normalized_path(path);
    std::lock_guard<std::mutex> progress(in_progress_mutex);
    for (auto* record : events_in_progress) {
        if (record->event->get_type() != typedeventtype::upload_file)
            continue;
        if (genericfilesystem::make_normalized_path(static_cast<evuploadfile*>(record->event)->local_path) ==
            wanted) {
            threadinterruptions::get_instance()->interrupt_thread(record->thread_id, "InterruptUpload");
            return true;
        }
    }
    return false;
}

// Matches on the file id whatever the sync directory, and interrupts only the first download
// found.
bool eventsmanager::interrupt_download_task(std::int64_t file_id)
{
    std::lock_guard<std::mutex> progress(in_progress_mutex);
    for (auto* record : events_in_progress) {
        if (record->event->get_type() == typedeventtype::download_file &&
            static_cast<evdownloadfile*>(record->event)->file_id == file_id) {
            threadinterruptions::get_instance()->interrupt_thread(record->thread_id, "InterruptDownload");
            return true;
        }
    }
    return false;
}

bool eventsmanager::handle_download_transfer(eventbase*, const std::string&)
{
    return false;
}

// The entry keeps a plain pointer, so code that deletes a transfer event has to remove its entry
// first.
void eventsmanager::register_transfer(unsigned int transfer_id, eventbase* event, const std::string& message)
{
    std::lock_guard<std::mutex> lock(transfers_mutex);
    transfers.push_back(transfereventassoc{transfer_id, event, message});
}

// Helps only an event still in the queue; one in progress, or an unknown id, gives false. At the
// front it is looked at first, but it still has to pass can_be_processed.
bool eventsmanager::prioritize_transfer(unsigned int transfer_id)
{
    eventbase* event = nullptr;
    {
        std::lock_guard<std::mutex> lock(transfers_mutex);
        const auto entry = std::find_if(transfers.begin(), transfers.end(), [&](const transfereventassoc& t) {
            return t.transfer_id == transfer_id;
        });
        if (entry == transfers.end())
            return false;
        // The event may be taken or deleted between the two locks, so the pointer is only
        // compared, never dereferenced.
        event = entry->event;
    }
    std::lock_guard<std::mutex> lock(events_mutex);
    const auto found = std::find(events.begin(), events.end(), event);
    if (found == events.end())
        return false;
    events.splice(events.begin(), events, found);
    return true;
}

// Deletes the directory's queued events and interrupts those in progress. True means that some
// were still with their handlers; one that comes back through mark_as_failed is deleted there
// while the id stays stopped. Stopping id 3 leaves events of task 5 and bug reports in the queue.
bool eventsmanager::stop_accepting_events_for_sync_dir(int id)
{
    std::lock_guard<std::mutex> lock(events_mutex);
    std::lock_guard<std::mutex> progress(in_progress_mutex);
    std::lock_guard<std::mutex> transfer(transfers_mutex);
    std::lock_guard<std::mutex> stopped(stopped_sync_dirs_mutex);
    stopped_sync_dirs.push_back(id);
    for (auto it = events.begin(); it != events.end();) {
        eventbase* event = *it;
        if (!is_linked_to_a_task(event) || event->get_task_id() != id) {
            ++it;
            continue;
        }
        const auto entry = std::find_if(transfers.begin(), transfers.end(),
                                        [&](const transfereventassoc& t) { return t.event == event; });
        if (entry != transfers.end()) {
            ConnectionSpeedManager::get_instance()->mark_transfer_as_failed(entry->transfer_id);
            transfers.erase(entry);
        }
        delete event;
        it = events.erase(it);
    }
    // The variant without locking is needed here: in_progress_mutex is already held, and a
    // std::mutex must not be locked twice by one thread.
    return premaining_pending_events_for_sync_dir(id, true);
}

// The caller must hold in_progress_mutex. A plain query stops at the first match, while an
// interrupting call goes through the whole list to reach every handler of this task.
bool eventsmanager::premaining_pending_events_for_sync_dir(int id, bool interrupt)
{
    bool any = false;
    for (auto* record : events_in_progress) {
        if (!is_linked_to_a_task(record->event) || record->event->get_task_id() != id)
            continue;
        if (!interrupt)
            return true;
        threadinterruptions::get_instance()->interrupt_thread(record->thread_id, "TaskDeleted");
        any = true;
    }
    return any;
}

bool eventsmanager::remaining_pending_events_for_sync_dir(int id, bool interrupt)
{
    std::lock_guard<std::mutex> progress(in_progress_mutex);
    return premaining_pending_events_for_sync_dir(id, interrupt);
}

// Removes one entry, while each stop adds one, so a directory stopped twice needs two calls.
// Events deleted by the stop do not come back.
void eventsmanager::restart_accepting_events_for_sync_dir(int id)
{
    std::lock_guard<std::mutex> lock(stopped_sync_dirs_mutex);
    const auto found = std::find(stopped_sync_dirs.begin(), stopped_sync_dirs.end(), id);
    if (found != stopped_sync_dirs.end())
        stopped_sync_dirs.erase(found);
}

// Interrupts nothing, as it passes false to the helper. With both flags false the answer is false.
bool eventsmanager::remaining_events_for_sync_dir(int id, bool queued, bool in_progress)
{
    std::lock_guard<std::mutex> lock(events_mutex);
    std::lock_guard<std::mutex> progress(in_progress_mutex);
    if (queued && std::any_of(events.begin(), events.end(),
                              [&](eventbase* e) { return is_linked_to_a_task(e) && e->get_task_id() == id; }))
        return true;
    if (in_progress)
        return premaining_pending_events_for_sync_dir(id, false);
    return false;
}
