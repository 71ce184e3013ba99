/*
 * Runs due tasks from a list sorted by next run, so a pass stops at the first one not yet due. The
 * loop alternates such a pass, under mutex_, with a sleep on stop_mutex_. The two locks are never
 * held together, so request_stop() can set its flag while a task is running.
 */
#include "MiscClasses/cronthread.h"

#include <boost/thread/thread.hpp>

#include <algorithm>

cronthread::~cronthread()
{
    // Takes no lock, so start_working() must have returned before.
    for (crontask* task : tasks_)
        delete task;
}

void cronthread::add_task(crontask* task)
{
    if (task == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(task);
        task->init();
        tasks_.sort(crontask::task_sorter); // std::list::sort is stable
    }
    {
        std::lock_guard<std::mutex> lock(stop_mutex_);
        // The flag outlives the notification: set just before the loop starts to wait, it ends
        // that wait at once.
        added_ = true;
    }
    stop_changed_.notify_all();
}

int cronthread::sleep_after_pass()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (tasks_.empty())
        return LONGEST_SLEEP;
    const auto until = tasks_.front()->next_execution() - boost::posix_time::microsec_clock::local_time();
    const long long ms = until.total_milliseconds();
    // An overdue task gives a negative ms and still sleeps 200; one due in 90 s sleeps 60000.
    return static_cast<int>(std::clamp<long long>(ms, TIME_BETWEEN_LOOPS, LONGEST_SLEEP));
}

void cronthread::run_due_tasks()
{
    std::lock_guard<std::mutex> lock(mutex_);
    bool rescheduled = false;
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        crontask* const task = *it;
        if (task->next_execution() > boost::posix_time::microsec_clock::local_time())
            break;
        try {
            task->exec();
        } catch (...) {
            // A failing task must not stop the other tasks nor the loop.
        }
        if (task->notify_executed()) {
            rescheduled = true;
            ++it;
        } else {
            delete task;
            it = tasks_.erase(it);
        }
    }
    // Sorting after the walk lets a rescheduled task run at most once per pass.
    if (rescheduled)
        tasks_.sort(crontask::task_sorter);
}

void cronthread::start_working()
{
    for (;;) {
        run_due_tasks();
        // Asleep until the first task is due rather than looking every
        // TIME_BETWEEN_LOOPS; a new task wakes the loop.
        const int sleep = sleep_after_pass();
        std::unique_lock<std::mutex> lock(stop_mutex_);
        stop_changed_.wait_for(lock, std::chrono::milliseconds(sleep), [this] { return stop_ || added_; });
        if (stop_)
            return;
        added_ = false;
    }
}

void cronthread::request_stop()
{
    {
        std::lock_guard<std::mutex> lock(stop_mutex_);
        stop_ = true;
    }
    stop_changed_.notify_all();
}
