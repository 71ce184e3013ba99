#pragma once

#include "presync/eventspolling.h"

#include <atomic>
#include <boost/thread/thread.hpp>
#include <memory>
#include <mutex>

// Owner of at most one poller and its thread.
class pollermanager
{
public:
    static pollermanager* get_instance();
    // Stops and joins the poller first.
    static void dispose();

    pollermanager(const pollermanager&) = delete;
    pollermanager& operator=(const pollermanager&) = delete;

    bool start_poller(const apifunctions& api, std::uint64_t& last_event_id, std::vector<syncjob>& tasks);
    void add_new_task(const syncjob& job, const std::uint64_t& start_event_id);
    void remove_task(const std::string& local_folder);
    pollerstatus::pollerstatus get_poller_status();
    bool poller_started();
    // Asks the poller thread to stop and waits for it (at most one fetch
    // in flight); a later start_poller starts a new one.
    void stop_poller();

private:
    pollermanager() = default;
    ~pollermanager();

    static std::atomic<pollermanager*> me;

    std::mutex mutex;
    std::unique_ptr<eventspolling> poller;
    std::unique_ptr<boost::thread> thread;
    bool started = false;
};
