/*
 * Follows the platform's event list and turns what it reads into raw events for the queue, one
 * copy per task that takes remote changes. A single loop fetches, updates the task list,
 * dispatches and recovers from failures, so tasks and last_event_id are used there without a lock.
 * Other threads hand over added and removed tasks through two lists, each under its own mutex, and
 * the loop picks them up after a successful fetch, before it dispatches that fetch. A failed fetch
 * leaves last_event_id as it was, so the same range is asked for again.
 */
#include "presync/eventspolling.h"
#include "presync/eventssorter.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/apimanager.h"
#include "api/businessmethods.h"
#include "api/raweventlist.h"
#include "model/rawevents.h"
#include "presync/pipelinewait.h"
#include "presync/raweventsmanager.h"
#include "presync/rawremotemaker.h"
#include "storage/configurationmanager.h"
#include "storage/eventnumbersmanager.h"

#include <algorithm>
#include <boost/thread/thread.hpp>

namespace {

const char* const max_users_function = "eventspolling::handle_max_sync_users_reached";

// A task of another mode still joins the task list, but it gets no copies of remote events and
// needs no catch-up.
bool takes_remote_changes(const syncjob& job)
{
    return job.sync_mode == syncmode::OneWayFromServer || job.sync_mode == syncmode::TwoWays;
}

// The three types excluded here concern no task: dispatch() queues them once under task 0 instead
// of once per task.
bool is_linked_to_task(int type)
{
    return type != raweventtype::bug_report_request && type != raweventtype::delete_user &&
           type != raweventtype::delete_user_content;
}

// The source stays with the fetched list; the copy belongs to the caller until the queue takes it.
rawremoteevent* copy_for(const rawremoteevent& source, std::uint64_t event_id, int task)
{
    rawremoteevent* copy =
        make_remote_event(source.type, event_id, source.target_id, source.parent_id, task, source.author);
    // Without this mark the sorter would not treat a platform request as having come through the
    // event list.
    copy->get_infos()->set(eventssorter::FROM_EVENT_STREAM_KEY, true);
    return copy;
}

// Frees the events of a list the queue did not take.
struct pending_copies
{
    // Covers an exception between the first copy and the hand-over in dispatch(); once the list
    // has been swapped out, the destructor finds nothing to free.
    std::list<raweventbase*> events;
    ~pending_copies()
    {
        for (raweventbase* e : events)
            delete e;
    }
};

void log_poller_line(const std::string& text, LoggingLevel level, guilogging::guilogging gui)
{
    logger::get_instance()->log(text, level, gui);
}

// The normalised form keeps a trailing "/": "/a/b/" names the task at "/a/b".
std::string folder_key(const std::string& path)
{
    std::string key = genericfilesystem::make_normalized_path(path);
    // The size test keeps the root: "/" stays "/" instead of becoming an empty key.
    if (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return key;
}

} // namespace

// Tasks given here get no catch-up: they start with the first fetch, which asks from last_id + 1.
eventspolling::eventspolling(apifunctions api_copy, std::uint64_t last_id, std::vector<syncjob> task_list)
    : api(std::move(api_copy)), last_event_id(last_id), tasks(std::move(task_list))
{
}

void eventspolling::set_status(pollerstatus::pollerstatus value)
{
    std::lock_guard<std::mutex> lock(status_mutex);
    status = value;
}

pollerstatus::pollerstatus eventspolling::get_status()
{
    std::lock_guard<std::mutex> lock(status_mutex);
    return status;
}

// Checks the state every 500 ms and returns on any state but connected_paused, a lost connection
// included; the fetch that follows then deals with it.
void eventspolling::handle_application_paused()
{
    while (apimanager::get_instance()->get_connection_state() == brinx::connectionstate::connected_paused)
        pipelinewait::pause(500);
}

// start_event_id is the last event the task already covers: with 100, the catch-up asks from 101.
// The task takes part only once check_updates() has moved it to the task list.
void eventspolling::add_new_task(const syncjob& job, const std::uint64_t& start_event_id)
{
    std::lock_guard<std::mutex> lock(new_tasks_mutex);
    new_tasks.emplace_back(start_event_id, job);
}

// Only notes the request. The task may still receive events until the next check_updates().
void eventspolling::remove_task(const std::string& local_folder)
{
    {
        std::lock_guard<std::mutex> lock(removed_tasks_mutex);
        removed_tasks.push_back(local_folder);
    }
    log_poller_line("[Evt] Supression de la tache : " + local_folder, LoggingLevel::FATAL,
                    guilogging::NO_GUI);
}

void eventspolling::start_working()
{
    // boost::thread_interrupted does not derive from std::exception, so the handlers in run() let
    // it through to here. The status ends as stopped whether the loop gave up or was interrupted.
    try {
        run();
    } catch (const boost::thread_interrupted&) {
        // A stop request: nothing is held, the fetched events are freed.
    }
    set_status(pollerstatus::stopped);
}

// An exception from here means the connection could not be restored: run() ends the poller on it,
// also when it comes through catch_up().
void eventspolling::disconnect_and_refresh()
{
    businessmethods::handle_disconnection(*apimanager::get_instance(), *configurationmanager::get_instance(),
                                          api, nullptr);
}

void eventspolling::run()
{
    pipelinewait::backoff failures;
    for (;;) {
        // Some rounds restart without a pause, so each one begins with a point where a stop
        // request is noticed.
        boost::this_thread::interruption_point();
        set_status(pollerstatus::waiting);
        handle_application_paused();
        apimanager::get_instance()->get_api(api_version, api);

        RawEventList fetched;
        bool failed = false;
        try {
            fetched.reset(api.get_events_since(last_event_id + 1, true));
            // A null list is a failure and leads to a growing pause; an empty list is a valid
            // answer with nothing new.
            failed = !fetched;
        } catch (const tolvaneexception& e) {
            try {
                // Type 2 means the platform has no room for another sync user. The handler does
                // its own waiting and reconnecting, so the round restarts without the failure
                // delay.
                if (e.get_type() == 2) {
                    handle_max_sync_users_reached(e.get_msg());
                    continue;
                }
                disconnect_and_refresh();
            } catch (const tolvaneexception& ended) {
                log_poller_line("[Evt] Arret du poller : " + ended.get_msg(), LoggingLevel::INFO,
                                guilogging::NO_GUI);
                return;
            }
            // Even after a successful refresh the round counts as failed, which keeps a repeating
            // error from causing a tight loop.
            failed = true;
        } catch (const std::exception& e) {
            log_poller_line(std::string("[Evt] Lecture des evenements impossible : ") + e.what(),
                            LoggingLevel::ERROR, guilogging::NO_GUI);
            failed = true;
        }
        if (failed) {
            // A platform that keeps failing is asked less and less often.
            pipelinewait::pause(failures.next());
            continue;
        }
        failures.reset();

        set_status(pollerstatus::processing);
        // Must come before the dispatch and before the test for an empty list. A new task catches
        // up to last_event_id, then gets the rest from this fetch: with start 100, last_event_id
        // 120 and 121 to 125 just fetched, it receives 101 to 120 here and 121 to 125 from
        // dispatch(). An idle platform does not delay the task either.
        try {
            check_updates();
        } catch (const tolvaneexception& e) {
            log_poller_line(e.get_msg(), LoggingLevel::INFO, guilogging::NO_GUI);
            return;
        }
        if (fetched->empty()) {
            pipelinewait::pause(500);
            continue;
        }
        try {
            dispatch(*fetched);
        } catch (const std::exception& e) {
            log_poller_line(std::string("[Evt] Evenements distants non transmis : ") + e.what(),
                            LoggingLevel::ERROR, guilogging::NO_GUI);
        }
    }
}

void eventspolling::dispatch(const std::vector<rawremoteevent*>& events)
{
    eventnumbersmap numbers;
    pending_copies copies;
    for (const rawremoteevent* event : events) {
        // Keeps the highest number whatever the order of the list, and moves on even for events no
        // task wants, so they are not fetched again.
        if (event->event_id > last_event_id)
            last_event_id = event->event_id;
        if (!is_linked_to_task(event->type)) {
            copies.events.push_back(copy_for(*event, 0, 0));
            continue;
        }
        for (const syncjob& job : tasks) {
            if (!takes_remote_changes(job))
                continue;
            copies.events.push_back(copy_for(*event, event->event_id, job.id));
            numbers[job.id][event->event_id] = false;
        }
    }
    // The numbers are recorded before the events are queued, so the consumer cannot finish an
    // event whose number is still unrecorded.
    if (!numbers.empty())
        eventnumbersmanager::get_instance()->update_events_numbers(numbers);
    // The copies leave the guard here, so its destructor will not free events that now belong to
    // the queue.
    std::list<raweventbase*> handed;
    handed.swap(copies.events);
    raweventsmanager::get_instance()->add_events(handed);
}

bool eventspolling::catch_up(const syncjob& job, std::uint64_t start_event_id)
{
    pipelinewait::backoff delays;
    for (int attempt = 0; attempt < CATCH_UP_TRIES; ++attempt) {
        // The first try is immediate; with three tries there are at most two pauses between them.
        if (attempt > 0)
            pipelinewait::pause(delays.next());
        RawEventList fetched;
        try {
            fetched.reset(api.get_events_since(start_event_id + 1, false));
        } catch (const tolvaneexception& e) {
            log_poller_line("[Evt] Rattrapage des evenements impossible : " + e.get_msg(),
                            LoggingLevel::ERROR, guilogging::NO_GUI);
        }
        // Reached both for a null answer and after the exception logged above, since the list is
        // then still null.
        if (!fetched) {
            try {
                disconnect_and_refresh();
            } catch (tolvaneexception& e) {
                throw e.add_function_call("eventspolling::check_updates()");
            }
            continue;
        }
        for (const rawremoteevent* event : *fetched) {
            // Later events come to the task through dispatch(), so queuing them here would deliver
            // them twice. Bug report requests are not tied to a task and are not replayed for a
            // new one.
            if (event->event_id > last_event_id || event->type == raweventtype::bug_report_request)
                continue;
            raweventsmanager::get_instance()->add_event(copy_for(*event, event->event_id, job.id));
        }
        return true;
    }
    return false;
}

void eventspolling::check_updates()
{
    // Taken out first: the platform is never asked while a caller of
    // add_new_task waits on the mutex.
    std::list<std::pair<std::uint64_t, syncjob>> arrived;
    {
        std::lock_guard<std::mutex> lock(new_tasks_mutex);
        arrived.swap(new_tasks);
    }
    while (!arrived.empty()) {
        const auto& entry = arrived.front();
        // A task that takes no remote changes skips the catch-up and is added at once.
        if (takes_remote_changes(entry.second) && !catch_up(entry.second, entry.first)) {
            // Tried again after the next fetch; the events dispatched
            // meanwhile stay below last_event_id and come with the catch-up.
            std::lock_guard<std::mutex> lock(new_tasks_mutex);
            // Puts the failed task and those behind it ahead of tasks added meanwhile, so the
            // order of arrival is kept.
            new_tasks.splice(new_tasks.begin(), arrived);
            break;
        }
        // entry refers to the front element, so it has to be copied before that element is popped.
        tasks.push_back(entry.second);
        arrived.pop_front();
    }

    // Removals are handled after arrivals, so a task added and removed between two rounds is found
    // and does not stay in the list.
    std::list<std::string> removed;
    {
        std::lock_guard<std::mutex> lock(removed_tasks_mutex);
        removed.swap(removed_tasks);
    }
    for (const std::string& path : removed) {
        const std::string wanted = folder_key(path);
        const auto same_folder = [&wanted](const syncjob& job) {
            return folder_key(job.local_folder) == wanted;
        };
        const auto found = std::find_if(tasks.begin(), tasks.end(), same_folder);
        if (found != tasks.end()) {
            tasks.erase(found);
            continue;
        }
        // A task whose catch-up is still pending goes too.
        std::lock_guard<std::mutex> lock(new_tasks_mutex);
        const auto waiting = std::find_if(new_tasks.begin(), new_tasks.end(),
                                          [&](const auto& pending) { return same_folder(pending.second); });
        if (waiting != new_tasks.end())
            new_tasks.erase(waiting);
    }
}

// Disconnects, then probes with growing pauses until the platform answers again, and only then
// reconnects. An exception from reconnect() ends the poller.
void eventspolling::handle_max_sync_users_reached(const std::string& message)
{
    apimanager::get_instance()->disconnect(false);
    if (!message.empty())
        log_poller_line(message, LoggingLevel::ALL, guilogging::STATUS);

    // The probe asks from the event before the last one, never below the first.
    const std::uint64_t probe_from = last_event_id > 1 ? last_event_id - 1 : 1;
    int delay = 500;
    for (;;) {
        try {
            // Only the fact of an answer counts. The events are dropped and last_event_id is
            // untouched, so the main loop fetches them again.
            RawEventList answered(api.get_events_since(probe_from, true));
            break;
        } catch (const tolvaneexception& e) {
            if (e.get_type() == 2 && !e.get_msg().empty())
                log_poller_line(e.get_msg(), LoggingLevel::ALL, guilogging::STATUS);
            // Type 3 also ends the probing and leaves the outcome to reconnect().
            if (e.get_type() == 3)
                break;
        } catch (const std::exception& e) {
            log_poller_line(std::string("[Evt] Sondage de la plateforme impossible : ") + e.what(),
                            LoggingLevel::ERROR, guilogging::NO_GUI);
        }
        pipelinewait::pause(delay);
        // The pauses grow by 500 ms each time, 500, 1000, 1500, up to MAX_MS.
        delay = std::min(delay + 500, pipelinewait::backoff::MAX_MS);
    }
    reconnect();
}

void eventspolling::reconnect()
{
    apimanager* manager = apimanager::get_instance();
    int token_failures = 0;
    pipelinewait::backoff failures;
    // All outcomes share this limit. If the login is refused every time, attempts 1 to 3 wait, the
    // 4th asks for a new password, 5 to 7 wait, the 8th asks again, and the last two wait.
    for (int attempt = 0; attempt < RECONNECT_TRIES; ++attempt) {
        const int result = manager->connect(configurationmanager::get_instance(), true);
        if (result == 0) {
            api = manager->get_api();
            return;
        }
        if (result == 1) {
            if (token_failures < 3) {
                ++token_failures;
                pipelinewait::pause(TOKEN_RETRY_MS);
                continue;
            }
            if (businessmethods::ask_password_reset()) {
                token_failures = 0;
                continue;
            }
            auto* texts = internationalizationmanager::get_instance();
            log_poller_line(texts->get_translation_for("TV_GUI_CONNECTING_LOGINPASSWORD_ERROR") +
                                texts->get_translation_for("TV_GUI_CONNECTING_LOGINPASSWORD_ERROR2"),
                            LoggingLevel::ALL, guilogging::ERROR);
            // The user declined to give a new password: run() catches this and stops the poller.
            throw tolvaneexception(4, "", max_users_function);
        }
        // No answer from a connection attempt is never taken as the
        // account's content being gone: the attempt is simply made again.
        log_poller_line("[Evt] Reconnexion refusee (" + std::to_string(result) + ")", LoggingLevel::WARN,
                        guilogging::NO_GUI);
        pipelinewait::pause(failures.next());
    }
    // With the attempts used up this returns normally; the next fetch in the main loop shows
    // whether the connection works.
    api = manager->get_api();
}
