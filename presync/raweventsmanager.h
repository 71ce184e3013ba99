#pragma once

#include "model/rawevents.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>

// The process-wide queue of raw events between their producers and the
// sorter. It owns every event it holds; the sorter borrows one at a time.
// It also keeps the ignore list of local changes the program causes itself
// and the tasks whose events are refused while they are being stopped.
//
// Lock order: get_mutex, new_events_mutex, ignored_events_mutex,
// waiting_events_mutex, events_in_progress_mutex, stopped_sync_dirs_mutex.
// remaining_events_for_sync_dir calls the typed-event queue under the first
// five.
class raweventsmanager
{
public:
    static raweventsmanager* get_instance();
    static void dispose();

    raweventsmanager(const raweventsmanager&) = delete;
    raweventsmanager& operator=(const raweventsmanager&) = delete;

    void add_event(raweventbase* e);
    // The list stays the caller's; the events become the queue's.
    void add_events(const std::list<raweventbase*>& events);
    // Ignore entries expire (see IGNORE_LIFETIME_SECONDS) and the list keeps
    // at most MAX_IGNORED_EVENTS of them, oldest dropped first: nothing may
    // pile up while no sorter consumes them.
    void add_ignore_event(raweventbase* e);
    void remove_ignore_event(raweventbase* e);
    // Takes back the entry that carries this ticket under IGNORE_TICKET_KEY.
    void remove_ignore_ticket(std::uint64_t ticket);
    void add_priority_event(raweventbase* e);
    raweventbase* get_event();
    bool can_be_processed(raweventbase* e);
    void mark_as_done(raweventbase* e);
    void mark_as_failed(raweventbase* e);
    unsigned int get_events_number(bool in_new, bool in_waiting, bool in_progress);
    unsigned int get_ignored_events_number();
    bool remote_file_creation_exists(long long id);
    bool remote_directory_creation_exists(long long id);
    bool remote_events_impacting_overlays(long long parent_id);
    bool local_event_exists(const std::string& path, bool created, bool deleted, bool case_sensitive);
    static bool is_linked_to_a_task(raweventbase* e);
    static bool premaining_events_in_list_for_sync_dir(const std::list<raweventbase*>& events, int task);
    // True when an event of the task is still with the sorter.
    bool stop_accepting_events_for_sync_dir(int task);
    bool remaining_events_for_sync_dir(int task, bool in_new, bool in_ignored, bool in_waiting,
                                       bool in_progress, bool typed_first, bool typed_second);
    void restart_accepting_events_for_sync_dir(int task);

    static constexpr unsigned int IGNORE_LIFETIME_SECONDS = 120;
    static constexpr std::size_t MAX_IGNORED_EVENTS = 256;
    static const char* const IGNORE_TICKET_KEY;

private:
    raweventsmanager() = default;
    ~raweventsmanager();

    // Callers hold waiting_events_mutex.
    bool is_event_interesting(raweventbase* e);
    bool more_recent_remote_lock_unlock_exists(rawremoteevent* e);
    // Callers hold ignored_events_mutex.
    void prune_ignored_events();
    bool is_stopped(raweventbase* e);
    void report_handled(raweventbase* e);
    // Searches new, waiting and in-progress events, in this order.
    bool any_remote_event(const std::function<bool(const rawremoteevent&)>& matches);

    static std::atomic<raweventsmanager*> me;

    std::mutex get_mutex;
    std::mutex new_events_mutex;
    std::list<raweventbase*> new_events;
    std::mutex ignored_events_mutex;
    std::list<raweventbase*> ignored_events;
    std::mutex waiting_events_mutex;
    std::list<raweventbase*> waiting_events;
    std::mutex events_in_progress_mutex;
    std::list<raweventbase*> events_in_progress;
    std::mutex stopped_sync_dirs_mutex;
    std::list<int> stopped_sync_dirs;
};
