#include "engine/process_thread_workers.h"

#include <pthread.h>

namespace {

template <typename Callback> Callback takeCallback(std::mutex& mutex, Callback& held)
{
    std::lock_guard<std::mutex> lock(mutex);
    Callback taken;
    taken.swap(held);
    return taken;
}

} // namespace

remote_thread_worker::remote_thread_worker(std::unique_ptr<RemoteEventProcessThread> thread)
    : thread_(std::move(thread))
{
}

remote_thread_worker::~remote_thread_worker()
{
    {
        // A run still going ends without its report.
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = nullptr;
    }
    wait_idle();
}

void remote_thread_worker::start(QList<remote_ptr> batch, std::function<void(remote_run_result)> finished)
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        waitRunEnded(lock, false);
    }
    thread_->clearEventList();
    for (const remote_ptr& event : batch)
        thread_->addRemoteEvent(event);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = std::move(finished);
        ++asked_;
        if (!looping_) {
            // The thread left idle has let itself go (or is returning): a new one takes over.
            looping_ = true;
            runner_ = std::thread([this] { loop(); });
        }
    }
    started_.post();
}

void remote_thread_worker::wait_idle()
{
    // Asked as the engine stops (and by the worker's end): the kept thread
    // ends now, not after its idle wait, and is joined.
    std::unique_lock<std::mutex> lock(mutex_);
    waitRunEnded(lock, true);
    // No run goes on while the lock is held: the batch's record readers end too.
    thread_->endIdleReaders();
    if (!looping_)
        return;
    releasing_ = true;
    std::thread ending = std::move(runner_);
    lock.unlock();
    started_.post();
    if (ending.joinable())
        ending.join();
    lock.lock();
    releasing_ = false;
}

void remote_thread_worker::waitRunEnded(std::unique_lock<std::mutex>& lock, bool reported)
{
    runChanged_.wait(lock, [this, reported] { return ended_ == asked_ && (!reported || reporting_ == 0); });
}

void remote_thread_worker::loop()
{
    pthread_setname_np(pthread_self(), "RemoteEventProc");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        started_.wait_until(lock, thread_wakeup::clock::now() + IDLE_END,
                            [this] { return releasing_ || ended_ < asked_; });
        if (ended_ == asked_) {
            looping_ = false;
            // Ended by idleness, it may never be joined: it lets itself go,
            // touching nothing of the worker once the lock is released. A
            // release joins it instead.
            if (!releasing_)
                runner_.detach();
            return;
        }
        lock.unlock();
        thread_->runHere();
        const auto done = takeCallback(mutex_, finished_);
        remote_run_result result;
        if (done) {
            result.failed = thread_->getFailRemoteEventList();
            result.delayed = thread_->getDelayedEventList();
            result.downloads = thread_->getDownloadEvent();
        }
        lock.lock();
        ++ended_;
        if (done) {
            // Reported once counted: the coordinator the report wakes may
            // start the next run without waiting for this thread.
            ++reporting_;
            runChanged_.notify_all();
            lock.unlock();
            done(result);
            lock.lock();
            --reporting_;
        }
        runChanged_.notify_all();
    }
}

local_thread_worker::local_thread_worker(std::unique_ptr<LocalEventProcessThread> thread)
    : thread_(std::move(thread))
{
    QObject::connect(
        thread_.get(), &QThread::finished, thread_.get(),
        [this] {
            const auto done = takeCallback(mutex_, finished_);
            if (!done)
                return;
            // Taken out of the thread: an event the run failed (one it also
            // marked handled included) is no longer counted in process once
            // the run has ended.
            local_run_result result;
            result.failed = thread_->takeFailLocalEvents();
            result.uploads = thread_->takeUploadEvents();
            done(result);
        },
        Qt::DirectConnection);
}

local_thread_worker::~local_thread_worker()
{
    takeCallback(mutex_, finished_);
    thread_->wait();
}

void local_thread_worker::start(QList<local_ptr> batch, std::function<void(local_run_result)> finished)
{
    thread_->wait();
    thread_->clearEventList();
    for (const local_ptr& event : batch)
        thread_->addLocalEvent(event);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = std::move(finished);
    }
    thread_->start();
}

int local_thread_worker::remaining() const
{
    return thread_->getLocalEventRemaining() + thread_->getFailEventRemaining() +
           thread_->getUploadEventRemaining();
}
