#pragma once

// Holds the periodic tasks, sorted by next run, and runs those that are due.
// The cron thread owns the tasks and deletes each one when it has no runs left.

#include "MiscClasses/crontask.h"

#include <condition_variable>
#include <list>
#include <mutex>

class cronthread
{
public:
    static constexpr int TIME_BETWEEN_LOOPS = 200; // milliseconds
    // Longest sleep between two looks at the wall clock (it may be changed).
    static constexpr int LONGEST_SLEEP = 60000; // milliseconds

    cronthread() = default;
    cronthread(const cronthread&) = delete;
    cronthread& operator=(const cronthread&) = delete;
    ~cronthread();

    // Takes ownership; null is ignored. The first run comes one period later.
    // Must not be called from a task's exec() (the mutex is held there).
    void add_task(crontask* task);
    // The loop of the cron thread; returns once request_stop() was called.
    void start_working();
    void request_stop();
    // One pass over the due tasks (the body of the loop).
    void run_due_tasks();
    // How long the loop sleeps after a pass: until the first task is due,
    // between TIME_BETWEEN_LOOPS and LONGEST_SLEEP (the longest with no task).
    int sleep_after_pass();

private:
    std::mutex mutex_;
    std::list<crontask*> tasks_;
    std::mutex stop_mutex_;
    std::condition_variable stop_changed_;
    bool stop_ = false;
    bool added_ = false; // a task came while the loop slept
};
