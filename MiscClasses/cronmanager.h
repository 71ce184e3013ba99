#pragma once

#include <boost/thread/thread.hpp>
#include <memory>

// Owns the cron thread and its tasks. The thread runs until stop_cron_thread()
// (exit) or the manager's end; its tasks are freed once it has ended.

#include "MiscClasses/cronthread.h"

#include <atomic>
#include <mutex>

class cronmanager
{
public:
    // Created on the first call; safe when several threads make that call.
    static cronmanager* get_instance();
    // Frees the manager; a cron thread still running is stopped first.
    static void dispose();
    ~cronmanager();

    // False, and nothing done, when the cron thread already runs.
    bool start_cron_thread();
    // Stops the cron thread and waits for it (exit); nothing when none runs.
    void stop_cron_thread();
    // Hands the task to the cron thread, which owns it from then on. Before
    // the thread is started the task is ignored (neither run nor freed);
    // once it has stopped the task is freed unrun.
    void add_task(crontask* task);

    static std::atomic<cronmanager*> me;

private:
    cronmanager() = default;

    std::mutex mutex_;
    std::unique_ptr<cronthread> thread_;
    std::unique_ptr<boost::thread> runner_;
    // One cron thread per manager, even once stopped.
    bool started_ = false;
};
