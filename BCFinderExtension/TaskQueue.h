#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// Where the extension runs work: the host's main queue or a background one.
class TaskQueue
{
public:
    using task = std::function<void()>;
    virtual ~TaskQueue() = default;
    virtual void asyncAfter(std::chrono::milliseconds delay, task work) = 0;
    void async(task work) { asyncAfter(std::chrono::milliseconds(0), std::move(work)); }
};

// Worker threads that run tasks when their time comes, in time order (one
// thread makes a serial queue). Tasks still waiting at destruction are
// dropped; running ones are waited for.
class ThreadTaskQueue : public TaskQueue
{
public:
    explicit ThreadTaskQueue(int threads = 1);
    ~ThreadTaskQueue() override;
    ThreadTaskQueue(const ThreadTaskQueue&) = delete;
    ThreadTaskQueue& operator=(const ThreadTaskQueue&) = delete;

    void asyncAfter(std::chrono::milliseconds delay, task work) override;
    // True when the caller runs on one of this queue's threads.
    bool onQueue() const;
    // Blocks until no task is waiting or running (delayed ones included),
    // or until `limit` passes; false then.
    bool drain(std::chrono::milliseconds limit);

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<std::chrono::steady_clock::time_point, task> waiting_;
    int running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
