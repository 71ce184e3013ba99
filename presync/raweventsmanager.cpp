/*
 * Takes raw events from producers, filters them and lends them one at a time to the sorter. New
 * events gather in new_events; get_event runs that batch past the ignore list, the stopped tasks
 * and the file locks into waiting_events, then moves the first ready event to events_in_progress
 * and returns it. The borrower must give it back through mark_as_done, which deletes it, or
 * mark_as_failed, which usually queues it again. Each list has its own mutex, while get_mutex
 * covers the moves during which an event is in no list.
 */
#include "presync/raweventsmanager.h"
#include "MiscClasses/singletoncreation.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/tolvaneconstants.h"
#include "model/brindlecovelocks.h"
#include "presync/badgestateservice.h"
#include "presync/eventsmanager.h"
#include "storage/eventnumbersmanager.h"

#include <algorithm>
#include <unordered_map>

std::atomic<raweventsmanager*> raweventsmanager::me{nullptr};
const char* const raweventsmanager::IGNORE_TICKET_KEY = "ignore_ticket";

namespace {
void delete_all(std::list<raweventbase*>& events)
{
    for (auto* e : events)
        delete e;
    events.clear();
}
} // namespace

raweventsmanager* raweventsmanager::get_instance()
{
    return singletoncreation::get_or_create(me, [] { return new raweventsmanager(); });
}

void raweventsmanager::dispose()
{
    // The destructor is private: freed here, under the same creation lock.
    std::lock_guard<std::mutex> lock(singletoncreation::creation_mutex<raweventsmanager>());
    // The slot is emptied before the destructor runs, so a later get_instance() builds a new
    // queue. Pointers fetched earlier are dead from here on.
    delete me.exchange(nullptr);
}

raweventsmanager::~raweventsmanager()
{
    // No mutex is taken, so no other thread may still use the queue. Events lent to the sorter are
    // freed too.
    delete_all(new_events);
    delete_all(ignored_events);
    delete_all(waiting_events);
    delete_all(events_in_progress);
}

void raweventsmanager::add_event(raweventbase* e)
{
    std::lock_guard<std::mutex> lock(new_events_mutex);
    new_events.push_back(e);
}

void raweventsmanager::add_events(const std::list<raweventbase*>& events)
{
    std::lock_guard<std::mutex> lock(new_events_mutex);
    new_events.insert(new_events.end(), events.begin(), events.end());
}

void raweventsmanager::add_ignore_event(raweventbase* e)
{
    // A deadline set by the caller is kept; any other entry gets 120 seconds.
    if (!e->has_infos() || !e->get_infos()->exists(eventcommonbase::WAIT_END_DATE_KEY))
        e->set_wait_time(IGNORE_LIFETIME_SECONDS);
    std::lock_guard<std::mutex> lock(ignored_events_mutex);
    // Expired entries go first so that they do not push out live ones. With 256 live entries the
    // new one makes 257, and the loop deletes the front one, the oldest.
    prune_ignored_events();
    ignored_events.push_back(e);
    while (ignored_events.size() > MAX_IGNORED_EVENTS) {
        delete ignored_events.front();
        ignored_events.pop_front();
    }
}

void raweventsmanager::prune_ignored_events()
{
    for (auto it = ignored_events.begin(); it != ignored_events.end();) {
        // The entry's deadline is its expiry: past it, the change it was
        // made for has long been seen or never comes.
        if ((*it)->wait_time_exceeded()) {
            delete *it;
            it = ignored_events.erase(it);
        } else
            ++it;
    }
}

void raweventsmanager::remove_ignore_event(raweventbase* e)
{
    std::lock_guard<std::mutex> lock(ignored_events_mutex);
    // Found by address, not by path or type, so the caller must pass the same pointer it gave to
    // add_ignore_event.
    const auto found = std::find(ignored_events.begin(), ignored_events.end(), e);
    if (found == ignored_events.end())
        return;
    delete *found;
    ignored_events.erase(found);
}

void raweventsmanager::remove_ignore_ticket(std::uint64_t ticket)
{
    std::lock_guard<std::mutex> lock(ignored_events_mutex);
    const auto found = std::find_if(ignored_events.begin(), ignored_events.end(), [&](raweventbase* e) {
        if (!e->has_infos())
            return false;
        // An entry whose infos hold no usable ticket must count as no match instead of ending the
        // search with an exception.
        try {
            return e->get_infos()->get<std::uint64_t>(IGNORE_TICKET_KEY) == ticket;
        } catch (...) {
            return false;
        }
    });
    if (found == ignored_events.end())
        return;
    delete *found;
    ignored_events.erase(found);
}

void raweventsmanager::add_priority_event(raweventbase* e)
{
    std::lock_guard<std::mutex> lock(waiting_events_mutex);
    // The event skips new_events and becomes the first candidate of the next get_event(). It may
    // also be deleted right here, so the caller must not touch it afterwards.
    if (is_event_interesting(e))
        waiting_events.push_front(e);
    else
        delete e;
}

// Only remote lock and unlock events can be refused: those whose author is the ignored value, and
// those overtaken by a newer one in waiting_events.
bool raweventsmanager::is_event_interesting(raweventbase* e)
{
    const int type = e->get_type();
    if (type != raweventtype::locked_remote_file && type != raweventtype::unlocked_remote_file)
        return true;
    auto* remote = dynamic_cast<rawremoteevent*>(e);
    if (!remote)
        return true;
    if (remote->author == tolvaneconstants::RAW_EVENT_IGNORED_VALUE)
        return false;
    return !more_recent_remote_lock_unlock_exists(remote);
}

bool raweventsmanager::more_recent_remote_lock_unlock_exists(rawremoteevent* e)
{
    // Newer means a strictly higher event id for the same author and target: while event 12 waits,
    // event 10 is outdated, but 14 is not. Lock and unlock are compared with each other, since the
    // later one decides the final state.
    return std::any_of(waiting_events.begin(), waiting_events.end(), [&](raweventbase* w) {
        const int type = w->get_type();
        if (type != raweventtype::locked_remote_file && type != raweventtype::unlocked_remote_file)
            return false;
        auto* other = dynamic_cast<rawremoteevent*>(w);
        return other && other->author == e->author && other->target_id == e->target_id &&
               other->event_id > e->event_id;
    });
}

bool raweventsmanager::is_stopped(raweventbase* e)
{
    // Callers hold stopped_sync_dirs_mutex.
    return std::find(stopped_sync_dirs.begin(), stopped_sync_dirs.end(), e->get_task_id()) !=
           stopped_sync_dirs.end();
}

void raweventsmanager::report_handled(raweventbase* e)
{
    // A local event reports only a non-zero number. A remote event reports whatever it holds,
    // which is 0 after remotesort::hand_over.
    if (auto* remote = dynamic_cast<rawremoteevent*>(e))
        eventnumbersmanager::get_instance()->update_event_number(remote->task_id, remote->event_id, true);
    else if (auto* local = dynamic_cast<rawlocalevent*>(e); local && local->event_id != 0)
        eventnumbersmanager::get_instance()->update_event_number(local->task_id, local->event_id, true);
}

raweventbase* raweventsmanager::get_event()
{
    // Held for the whole call: events of the batch are in no list while they are sorted, and
    // remaining_events_for_sync_dir waits on this mutex so as not to miss them.
    std::lock_guard<std::mutex> whole(get_mutex);
    std::list<raweventbase*> batch;
    {
        std::lock_guard<std::mutex> lock(new_events_mutex);
        // The swap holds the mutex only briefly, so producers can go on adding during the slower
        // checks below.
        batch.swap(new_events);
    }
    std::unordered_map<int, badgestateservice::state_map> states;
    const auto badges = badgestateservice_slot().get();

    for (auto* e : batch) {
        const int type = e->get_type();
        auto* local = dynamic_cast<rawlocalevent*>(e);
        if (local && (type == raweventtype::created_local || type == raweventtype::deleted_local)) {
            const int wanted = type == raweventtype::created_local ? raweventtype::ignore_created_local
                                                                   : raweventtype::ignore_deleted_local;
            const std::string path = genericfilesystem::make_normalized_path(local->path);
            std::lock_guard<std::mutex> lock(ignored_events_mutex);
            // An expired entry must not swallow a real change at the same path.
            prune_ignored_events();
            const auto entry =
                std::find_if(ignored_events.begin(), ignored_events.end(), [&](raweventbase* i) {
                    auto* ignore = dynamic_cast<rawlocalevent*>(i);
                    return ignore && ignore->type == wanted &&
                           genericfilesystem::make_normalized_path(ignore->path) == path;
                });
            if (entry != ignored_events.end()) {
                // One entry swallows exactly one change.
                delete *entry;
                ignored_events.erase(entry);
                delete e;
                continue;
            }
        }
        {
            std::lock_guard<std::mutex> lock(stopped_sync_dirs_mutex);
            // Catches events that arrived after stop_accepting_events_for_sync_dir had emptied the
            // lists.
            if (is_stopped(e)) {
                delete e;
                continue;
            }
        }
        if (local && type == raweventtype::created_local) {
            const std::string path = genericfilesystem::make_normalized_path(local->path);
            // A created file that someone else has locked never reaches waiting_events: it is
            // logged, marked offline and dropped.
            if (brindlecovelocks::get_instance()->get_lock_info(path) == LockType::LockedBySomeoneElse) {
                logger::get_instance()->log(internationalizationmanager::get_instance()->get_translation_for(
                                                "TV2_UPLOAD_REMOTE_FILE_LOCKED", local->path,
                                                std::string("???"), std::to_string(local->task_id),
                                                std::to_string(local->event_id)),
                                            LoggingLevel::ERROR, guilogging::NO_GUI);
                if (badges)
                    badges->set_state(local->task_id, path, FileStatus::Offline, true);
                delete e;
                continue;
            }
            states[local->task_id][path] = {FileStatus::Synchronizing, LockType::NoLock};
        }
        std::lock_guard<std::mutex> lock(waiting_events_mutex);
        if (is_event_interesting(e))
            waiting_events.push_back(e);
        else {
            // This event will never get to mark_as_done, so its number is reported here.
            report_handled(e);
            delete e;
        }
    }
    if (badges)
        for (const auto& task : states)
            badges->set_states(task.first, task.second, false);

    // Held together so that the event changes lists in one step for other holders of both, such as
    // any_remote_event.
    std::lock_guard<std::mutex> waiting(waiting_events_mutex);
    std::lock_guard<std::mutex> progress(events_in_progress_mutex);
    // Takes the first ready event, not simply the front one, so a running wait time does not hold
    // up the events behind it. Null means that nothing waits or nothing is ready yet.
    const auto found = std::find_if(waiting_events.begin(), waiting_events.end(),
                                    [&](raweventbase* e) { return can_be_processed(e); });
    if (found == waiting_events.end())
        return nullptr;
    raweventbase* e = *found;
    waiting_events.erase(found);
    events_in_progress.push_back(e);
    return e;
}

bool raweventsmanager::can_be_processed(raweventbase* e)
{
    return e->wait_time_exceeded();
}

void raweventsmanager::mark_as_done(raweventbase* e)
{
    // Reported while the event still exists. It then leaves the list before it is freed, so that
    // no search meets a dead pointer.
    report_handled(e);
    {
        std::lock_guard<std::mutex> lock(events_in_progress_mutex);
        events_in_progress.remove(e);
    }
    delete e;
}

void raweventsmanager::mark_as_failed(raweventbase* e)
{
    // Between the removal and the push at the end the event is in no list; this mutex keeps
    // remaining_events_for_sync_dir from looking in that gap.
    std::lock_guard<std::mutex> whole(get_mutex);
    {
        std::lock_guard<std::mutex> lock(events_in_progress_mutex);
        events_in_progress.remove(e);
    }
    {
        std::lock_guard<std::mutex> lock(stopped_sync_dirs_mutex);
        // The task was stopped while the sorter had the event; queuing it again would refill a
        // list already cleared of that task.
        if (is_stopped(e)) {
            delete e;
            return;
        }
    }
    std::lock_guard<std::mutex> lock(waiting_events_mutex);
    const int type = e->get_type();
    auto* remote = dynamic_cast<rawremoteevent*>(e);
    // A retry goes to the back of the queue. If lock event 7 fails while unlock event 9 of the
    // same author and file waits, 7 would run after 9 and bring back the older state, so it counts
    // as handled.
    if (remote && (type == raweventtype::locked_remote_file || type == raweventtype::unlocked_remote_file) &&
        more_recent_remote_lock_unlock_exists(remote)) {
        report_handled(e);
        delete e;
        return;
    }
    // Unless a new wait time was set, the event is ready again at the next get_event().
    waiting_events.push_back(e);
}

unsigned int raweventsmanager::get_events_number(bool in_new, bool in_waiting, bool in_progress)
{
    // The mutexes are taken one after another, so the sum is no snapshot: an event moving from
    // waiting to in progress meanwhile can count twice.
    std::size_t count = 0;
    if (in_new) {
        std::lock_guard<std::mutex> lock(new_events_mutex);
        count += new_events.size();
    }
    if (in_waiting) {
        std::lock_guard<std::mutex> lock(waiting_events_mutex);
        count += waiting_events.size();
    }
    if (in_progress) {
        std::lock_guard<std::mutex> lock(events_in_progress_mutex);
        count += events_in_progress.size();
    }
    return static_cast<unsigned int>(count);
}

unsigned int raweventsmanager::get_ignored_events_number()
{
    std::lock_guard<std::mutex> lock(ignored_events_mutex);
    prune_ignored_events();
    return static_cast<unsigned int>(ignored_events.size());
}

bool raweventsmanager::any_remote_event(const std::function<bool(const rawremoteevent&)>& matches)
{
    const auto test = [&](raweventbase* e) {
        auto* remote = dynamic_cast<rawremoteevent*>(e);
        return remote && matches(*remote);
    };
    // Holding all three keeps events from slipping between lists during the search. The predicate
    // runs under them and must not call a method that takes one, since std::mutex is not
    // recursive.
    std::lock_guard<std::mutex> fresh(new_events_mutex);
    std::lock_guard<std::mutex> waiting(waiting_events_mutex);
    std::lock_guard<std::mutex> progress(events_in_progress_mutex);
    return std::any_of(new_events.begin(), new_events.end(), test) ||
           std::any_of(waiting_events.begin(), waiting_events.end(), test) ||
           std::any_of(events_in_progress.begin(), events_in_progress.end(), test);
}

bool raweventsmanager::remote_file_creation_exists(long long id)
{
    return any_remote_event([&](const rawremoteevent& e) {
        return e.type == raweventtype::created_remote_file && e.target_id == id;
    });
}

bool raweventsmanager::remote_directory_creation_exists(long long id)
{
    return any_remote_event([&](const rawremoteevent& e) {
        return e.type == raweventtype::created_remote_folder && e.target_id == id;
    });
}

bool raweventsmanager::remote_events_impacting_overlays(long long parent_id)
{
    return any_remote_event([&](const rawremoteevent& e) {
        // Relies on the numeric order of the types: a new type placed between these two would
        // count as well.
        return e.parent_id == parent_id && e.type >= raweventtype::created_remote_file &&
               e.type <= raweventtype::deleted_remote_folder;
    });
}

namespace {
// Parent (normalised, no trailing "/") and last name of a path.
std::pair<std::string, std::string> split_path(const std::string& path)
{
    std::string normalized = genericfilesystem::make_normalized_path(path);
    // For example, "/a/b/" gives "/a" and "b", while "/b" gives an empty parent.
    while (normalized.size() > 1 && normalized.back() == '/')
        normalized.pop_back();
    const auto slash = normalized.rfind('/');
    if (slash == std::string::npos)
        return {"", normalized};
    return {normalized.substr(0, slash), normalized.substr(slash + 1)};
}

std::string lower(const std::string& text)
{
    // QString lowers whole Unicode characters; a byte-wise tolower would not handle multi-byte
    // UTF-8 names.
    return QString::fromStdString(text).toLower().toStdString();
}
} // namespace

bool raweventsmanager::local_event_exists(const std::string& path, bool created, bool deleted,
                                          bool case_sensitive)
{
    const auto wanted = split_path(path);
    // Without a parent or a name there is no match, so an item directly under "/" is never found.
    if (wanted.first.empty() || wanted.second.empty())
        return false;
    const std::string name = case_sensitive ? wanted.second : lower(wanted.second);
    const auto matches = [&](raweventbase* e) {
        const int type = e->get_type();
        // A modified file counts as created here.
        const bool candidate =
            (created && (type == raweventtype::created_local || type == raweventtype::modified_local)) ||
            (deleted && type == raweventtype::deleted_local);
        auto* local = dynamic_cast<rawlocalevent*>(e);
        if (!candidate || !local)
            return false;
        const auto other = split_path(local->path);
        // The parent must match exactly; only the last name can ignore case. Then "/a/File.txt"
        // finds "/a/file.txt" but not "/A/file.txt".
        if (other.first != wanted.first)
            return false;
        return case_sensitive ? other.second == name : lower(other.second) == name;
    };
    std::lock_guard<std::mutex> fresh(new_events_mutex);
    std::lock_guard<std::mutex> waiting(waiting_events_mutex);
    return std::any_of(new_events.begin(), new_events.end(), matches) ||
           std::any_of(waiting_events.begin(), waiting_events.end(), matches);
}

bool raweventsmanager::is_linked_to_a_task(raweventbase* e)
{
    const int type = e->get_type();
    return type != raweventtype::bug_report_request && type != raweventtype::delete_user &&
           type != raweventtype::delete_user_content;
}

bool raweventsmanager::premaining_events_in_list_for_sync_dir(const std::list<raweventbase*>& events,
                                                              int task)
{
    // The type is tested first, so the task id is not read from events that belong to no task.
    return std::any_of(events.begin(), events.end(),
                       [&](raweventbase* e) { return is_linked_to_a_task(e) && e->get_task_id() == task; });
}

bool raweventsmanager::stop_accepting_events_for_sync_dir(int task)
{
    std::lock_guard<std::mutex> fresh(new_events_mutex);
    std::lock_guard<std::mutex> ignored(ignored_events_mutex);
    std::lock_guard<std::mutex> waiting(waiting_events_mutex);
    std::lock_guard<std::mutex> progress(events_in_progress_mutex);
    std::lock_guard<std::mutex> stopped(stopped_sync_dirs_mutex);
    // Entered while all lists are locked; from then on get_event drops what still arrives for the
    // task.
    stopped_sync_dirs.push_back(task);
    // events_in_progress is left out because the sorter still uses those events. They end in
    // mark_as_done or mark_as_failed, and the result tells the caller whether there are such
    // events.
    for (auto* list : {&new_events, &ignored_events, &waiting_events}) {
        for (auto it = list->begin(); it != list->end();) {
            if ((*it)->get_task_id() == task) {
                delete *it;
                it = list->erase(it);
            } else
                ++it;
        }
    }
    return premaining_events_in_list_for_sync_dir(events_in_progress, task);
}

bool raweventsmanager::remaining_events_for_sync_dir(int task, bool in_new, bool in_ignored, bool in_waiting,
                                                     bool in_progress, bool typed_first, bool typed_second)
{
    std::lock_guard<std::mutex> whole(get_mutex);
    std::lock_guard<std::mutex> fresh(new_events_mutex);
    std::lock_guard<std::mutex> ignored(ignored_events_mutex);
    std::lock_guard<std::mutex> waiting(waiting_events_mutex);
    std::lock_guard<std::mutex> progress(events_in_progress_mutex);
    if ((in_new && premaining_events_in_list_for_sync_dir(new_events, task)) ||
        (in_ignored && premaining_events_in_list_for_sync_dir(ignored_events, task)) ||
        (in_waiting && premaining_events_in_list_for_sync_dir(waiting_events, task)) ||
        (in_progress && premaining_events_in_list_for_sync_dir(events_in_progress, task)))
        return true;
    // Asked only when the chosen raw lists hold nothing for the task. The call runs under five
    // mutexes, so it must not come back to a method here that takes one.
    if (typed_first || typed_second)
        return eventsmanager::get_instance()->remaining_events_for_sync_dir(task, typed_first, typed_second);
    return false;
}

void raweventsmanager::restart_accepting_events_for_sync_dir(int task)
{
    std::lock_guard<std::mutex> lock(stopped_sync_dirs_mutex);
    // Removes one entry, and each stop adds one, so a task stopped twice needs two restarts.
    const auto found = std::find(stopped_sync_dirs.begin(), stopped_sync_dirs.end(), task);
    if (found != stopped_sync_dirs.end())
        stopped_sync_dirs.erase(found);
}
