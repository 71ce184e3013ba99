#pragma once

// Owns the cron thread. The thread runs until the process ends; it is never
// joined, and its cronthread is never freed (tasks may run until exit).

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

    // False, and nothing done, when the cron thread already runs.
    bool start_cron_thread();
    // Hands the task to the cron thread, which owns it from then on. Before
    // the thread is started the task is ignored (neither run nor freed).
    void add_task(crontask* task);

    static std::atomic<cronmanager*> me;

private:
    cronmanager() = default;

    std::mutex mutex_;
    cronthread* thread_ = nullptr; // lives until the process ends
};
