#pragma once

#include "presync/typedevents.h"

#include <atomic>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

// The process-wide queue of typed events between their producers and the
// handler threads. It owns every event it was given, merges bursts of
// rights and partial-sync events, holds back uploads of busy paths and lets
// a task be stopped and started again.
//
// Lock order: events_mutex, in_progress_mutex, transfers_mutex,
// stopped_sync_dirs_mutex. No operation calls into the raw-event queue.
class eventsmanager
{
public:
    static eventsmanager* get_instance();
    static void dispose();

    eventsmanager(const eventsmanager&) = delete;
    eventsmanager& operator=(const eventsmanager&) = delete;

    // Takes ownership; the event may be deleted at once (stopped task,
    // duplicate, merged): the caller must not use the pointer afterwards.
    void add_event(eventbase* event);
    static bool is_linked_to_a_task(eventbase* event);
    eventbase* get_event(const boost::thread::id& thread_id);
    void mark_as_done(eventbase* event, bool transfer_failed);
    void mark_as_failed(eventbase* event);
    bool download_event_exists(std::int64_t file_id);
    std::uint64_t get_events_number(bool queued, bool in_progress);
    bool interrupt_upload_task(const std::string& path);
    bool interrupt_download_task(std::int64_t file_id);
    bool handle_download_transfer(eventbase* event, const std::string& path);
    // Ties a transfer of the speed register to a queued or running event.
    void register_transfer(unsigned int transfer_id, eventbase* event, const std::string& message);
    bool prioritize_transfer(unsigned int transfer_id);
    // True when events of the task are still running.
    bool stop_accepting_events_for_sync_dir(int id);
    bool remaining_pending_events_for_sync_dir(int id, bool interrupt);
    void restart_accepting_events_for_sync_dir(int id);
    bool remaining_events_for_sync_dir(int id, bool queued, bool in_progress);

    // Rights and partial-sync events run this long after their last merge.
    static constexpr int QUIET_TIME_MS = 15000;

private:
    eventsmanager() = default;
    ~eventsmanager();

    // Callers hold events_mutex.
    bool is_event_interesting(eventbase* event);
    bool can_be_processed(eventbase* event);
    // Callers hold in_progress_mutex.
    bool premaining_pending_events_for_sync_dir(int id, bool interrupt);
    bool is_stopped(eventbase* event);

    static std::atomic<eventsmanager*> me;

    std::mutex events_mutex;
    std::list<eventbase*> events;
    std::mutex in_progress_mutex;
    std::list<threadeventassoc*> events_in_progress;
    std::mutex transfers_mutex;
    std::list<transfereventassoc> transfers;
    std::mutex stopped_sync_dirs_mutex;
    std::list<int> stopped_sync_dirs;
};
