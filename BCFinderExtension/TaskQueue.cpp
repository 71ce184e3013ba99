/*
 * Tasks wait in a multimap keyed by due time, and the worker threads loop in run(), each taking
 * the earliest entry once its time has come. One mutex guards the map, the running count and the
 * stop flag, while one condition variable tells workers of new work and drain() of finished work.
 */
#include "BCFinderExtension/TaskQueue.h"

#include <algorithm>

ThreadTaskQueue::ThreadTaskQueue(int threads)
{
    for (int i = 0; i < std::max(1, threads); ++i)
        threads_.emplace_back([this] { run(); });
}

ThreadTaskQueue::~ThreadTaskQueue()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
        waiting_.clear();
    }
    changed_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void ThreadTaskQueue::asyncAfter(std::chrono::milliseconds delay, task work)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (stopping_)
            return;
        // Entries with equal times keep their insertion order in a multimap.
        waiting_.emplace(std::chrono::steady_clock::now() + delay, std::move(work));
    }
    changed_.notify_all();
}

bool ThreadTaskQueue::onQueue() const
{
    const auto self = std::this_thread::get_id();
    return std::any_of(threads_.begin(), threads_.end(),
                       [self](const std::thread& thread) { return thread.get_id() == self; });
}

bool ThreadTaskQueue::drain(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Called from one of this queue's own tasks, this can only time out, because that task still
    // counts as running.
    return changed_.wait_for(lock, limit, [this] { return waiting_.empty() && running_ == 0; });
}

void ThreadTaskQueue::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (waiting_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto first = waiting_.begin();
        if (first->first > std::chrono::steady_clock::now()) {
            // A copy: the wait reads its time again after waking, when the
            // task may be gone (run by another thread, or the queue stopped).
            const auto due = first->first;
            changed_.wait_until(lock, due);
            continue;
        }
        task work = std::move(first->second);
        waiting_.erase(first);
        // Counted before the lock is released, so drain() cannot see an empty map and a zero count
        // while the task is starting.
        ++running_;
        lock.unlock();
        try {
            work();
        } catch (...) {
            // A task's failure must not take the host's process down.
        }
        lock.lock();
        --running_;
        changed_.notify_all();
    }
}
