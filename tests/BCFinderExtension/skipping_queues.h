#pragma once
// Task queues on one timeline that skips idle time: when no task of any of
// its queues is running or ready, the timeline jumps to the earliest delayed
// task instead of waiting for it. Tasks run in the order their times give,
// as on ThreadTaskQueue; a delay is only cut short when nothing else could
// have happened during it but the test's own steps.
#include "BCFinderExtension/TaskQueue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace extensiontest {

class SkippingTimeline
{
public:
    using clock = std::chrono::steady_clock;

    class Queue : public TaskQueue
    {
    public:
        Queue(SkippingTimeline& timeline, int threads) : timeline_(timeline)
        {
            {
                std::lock_guard<std::mutex> guard(timeline_.mutex_);
                timeline_.queues_.push_back(this);
            }
            for (int i = 0; i < std::max(1, threads); ++i)
                threads_.emplace_back([this] { run(); });
        }
        ~Queue() override
        {
            {
                std::lock_guard<std::mutex> guard(timeline_.mutex_);
                stopping_ = true;
                waiting_.clear();
            }
            timeline_.changed_.notify_all();
            for (std::thread& thread : threads_)
                thread.join();
            std::lock_guard<std::mutex> guard(timeline_.mutex_);
            auto& queues = timeline_.queues_;
            queues.erase(std::remove(queues.begin(), queues.end(), this), queues.end());
        }
        Queue(const Queue&) = delete;
        Queue& operator=(const Queue&) = delete;

        void asyncAfter(std::chrono::milliseconds delay, task work) override
        {
            {
                std::lock_guard<std::mutex> guard(timeline_.mutex_);
                if (stopping_)
                    return;
                waiting_.emplace(timeline_.now() + delay, std::move(work));
            }
            timeline_.changed_.notify_all();
        }
        // Blocks until no task is waiting or running (delayed ones included),
        // or until `limit` of real time passes; false then.
        bool drain(std::chrono::milliseconds limit)
        {
            std::unique_lock<std::mutex> lock(timeline_.mutex_);
            return timeline_.changed_.wait_for(lock, limit,
                                               [this] { return waiting_.empty() && running_ == 0; });
        }

    private:
        friend class SkippingTimeline;

        void run()
        {
            std::unique_lock<std::mutex> lock(timeline_.mutex_);
            while (!stopping_) {
                if (waiting_.empty()) {
                    timeline_.changed_.wait(lock);
                    continue;
                }
                const auto first = waiting_.begin();
                if (first->first > timeline_.now()) {
                    if (!timeline_.skip_to(first->first))
                        timeline_.changed_.wait_until(lock, first->first - timeline_.skipped_);
                    continue;
                }
                task work = std::move(first->second);
                waiting_.erase(first);
                ++running_;
                lock.unlock();
                try {
                    work();
                } catch (...) {
                    // As on ThreadTaskQueue: a task's failure ends only that task.
                }
                lock.lock();
                --running_;
                timeline_.changed_.notify_all();
            }
        }

        SkippingTimeline& timeline_;
        std::multimap<clock::time_point, task> waiting_;
        int running_ = 0;
        bool stopping_ = false;
        std::vector<std::thread> threads_;
    };

private:
    clock::time_point now() const { return clock::now() + skipped_; }

    // Under the lock: moves the timeline to `at` when no queue runs a task
    // and no queue has one due before it.
    bool skip_to(clock::time_point at)
    {
        for (const Queue* queue : queues_)
            if (queue->running_ > 0 || (!queue->waiting_.empty() && queue->waiting_.begin()->first < at))
                return false;
        const clock::time_point current = now();
        if (at > current)
            skipped_ += at - current;
        changed_.notify_all();
        return true;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    clock::duration skipped_{0};
    std::vector<Queue*> queues_;
};

} // namespace extensiontest
