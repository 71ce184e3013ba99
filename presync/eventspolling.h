#pragma once

#include "MiscClasses/syncjob.h"
#include "api/apifunctions.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class rawremoteevent;

namespace pollerstatus {
enum pollerstatus : int
{
    waiting = 0,    // between two fetches
    processing = 1, // a fetch has returned
    stopped = 2     // not started, ended, or no poller
};
} // namespace pollerstatus

// Follows the platform's event list on its own thread and queues one raw
// remote event per task that takes changes from the platform.
class eventspolling
{
public:
    eventspolling(apifunctions api, std::uint64_t last_event_id, std::vector<syncjob> tasks);

    // The thread body; returns when a failure handler gives up or on a stop
    // request (thread interruption).
    void start_working();

    void set_status(pollerstatus::pollerstatus value);
    pollerstatus::pollerstatus get_status();
    void handle_application_paused();
    void handle_max_sync_users_reached(const std::string& message);
    void check_updates();
    void add_new_task(const syncjob& job, const std::uint64_t& start_event_id);
    void remove_task(const std::string& local_folder);

    // Catch-up attempts for a new task before it waits for the next round.
    static constexpr int CATCH_UP_TRIES = 3;
    // Reconnection attempts after a full platform, before the main loop
    // tries again.
    static constexpr int RECONNECT_TRIES = 10;
    static constexpr int TOKEN_RETRY_MS = 20000;

    // Read by tests once the thread has ended.
    std::uint64_t get_last_event_id() const { return last_event_id; }

private:
    void run();
    void dispatch(const std::vector<rawremoteevent*>& events);
    // False when the platform gave no list after the bounded tries.
    bool catch_up(const syncjob& job, std::uint64_t start_event_id);
    void disconnect_and_refresh();
    void reconnect();

    apifunctions api;
    unsigned int api_version = 0;
    std::uint64_t last_event_id;
    std::vector<syncjob> tasks;
    std::list<std::pair<std::uint64_t, syncjob>> new_tasks;
    std::mutex new_tasks_mutex;
    std::list<std::string> removed_tasks;
    std::mutex removed_tasks_mutex;
    pollerstatus::pollerstatus status = pollerstatus::stopped;
    std::mutex status_mutex;
};
