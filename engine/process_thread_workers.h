#pragma once

#include "MiscClasses/thread_wakeup.h"
#include "engine/LocalEventProcessThread.h"
#include "engine/RemoteEventProcessThread.h"
#include "engine/engine_neighbours.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The coordinator's process threads behind its worker seams: a start clears
// the thread's lists, hands it the batch and runs it; the results are read
// on the thread itself once its run has ended and handed to the callback.
// The remote runs come a batch of ten events at a time while a folder's
// files arrive: one kept thread carries them out, batch after batch, and
// ends once left idle.
class remote_thread_worker : public remote_event_worker
{
public:
    explicit remote_thread_worker(std::unique_ptr<RemoteEventProcessThread> thread);
    ~remote_thread_worker() override;
    void start(QList<remote_ptr> batch, std::function<void(remote_run_result)> finished) override;
    int remaining() const override { return thread_->getRemoteEventRemaining(); }
    // Waits for the run going, then ends the kept thread.
    void wait_idle() override;
    void filter_events(const QList<unsigned long long>& changeIds) override
    {
        thread_->filterEvents(changeIds);
    }
    RemoteEventProcessThread* thread() const { return thread_.get(); }

private:
    void loop();
    // Until the run asked last has ended (and, with `reported`, reported).
    void waitRunEnded(std::unique_lock<std::mutex>& lock, bool reported);

    std::unique_ptr<RemoteEventProcessThread> thread_;
    std::mutex mutex_;
    std::function<void(remote_run_result)> finished_;
    // Runs asked and ended; the kept thread waits while they are equal. A
    // run counts as ended once its results are out of the thread, before
    // they are reported: the coordinator, woken by the report, may start the
    // next run at once.
    thread_wakeup started_;
    std::condition_variable runChanged_;
    std::uint64_t asked_ = 0;
    std::uint64_t ended_ = 0;
    int reporting_ = 0;      // ended runs whose report is still being made
    bool releasing_ = false; // the engine stops: the thread ends once idle
    bool looping_ = false;
    std::thread runner_;
    static constexpr std::chrono::milliseconds IDLE_END{2000};
};

class local_thread_worker : public local_event_worker
{
public:
    explicit local_thread_worker(std::unique_ptr<LocalEventProcessThread> thread);
    ~local_thread_worker() override;
    void start(QList<local_ptr> batch, std::function<void(local_run_result)> finished) override;
    // Events of the run still pending plus its failed and upload results
    // not yet handed over.
    int remaining() const override;
    void wait_idle() override { thread_->wait(); }
    LocalEventProcessThread* thread() const { return thread_.get(); }

private:
    std::unique_ptr<LocalEventProcessThread> thread_;
    std::mutex mutex_;
    std::function<void(local_run_result)> finished_;
};
