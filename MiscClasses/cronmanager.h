#pragma once

#include <boost/thread/thread.hpp>
#include <memory>

// Owns the cron thread. The thread runs until stop_cron_thread() (exit) or the
// end of the process; its cronthread is never freed (tasks may run until exit).

#include "MiscClasses/cronthread.h"

#include <atomic>
#include <mutex>

class cronmanager
{
public:
    // Created on the first call; safe when several threads make that call.
    static cronmanager* get_instance();
    // Frees the manager; a started cron thread keeps running.
    static void dispose();
    ~cronmanager();

    // False, and nothing done, when the cron thread already runs.
    bool start_cron_thread();
    // Stops the cron thread and waits for it (exit); nothing when none runs.
    void stop_cron_thread();
    // Hands the task to the cron thread, which owns it from then on. Before
    // the thread is started the task is ignored (neither run nor freed).
    void add_task(crontask* task);

    static std::atomic<cronmanager*> me;

private:
    cronmanager() = default;

    std::mutex mutex_;
    cronthread* thread_ = nullptr; // lives until the process ends
    std::unique_ptr<boost::thread> runner_;
};
