#include "engine/process_thread_workers.h"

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
    QObject::connect(
        thread_.get(), &QThread::finished, thread_.get(),
        [this] {
            const auto done = takeCallback(mutex_, finished_);
            if (!done)
                return;
            remote_run_result result;
            result.failed = thread_->getFailRemoteEventList();
            result.delayed = thread_->getDelayedEventList();
            result.downloads = thread_->getDownloadEvent();
            done(result);
        },
        Qt::DirectConnection);
}

remote_thread_worker::~remote_thread_worker()
{
    takeCallback(mutex_, finished_);
    thread_->wait();
}

void remote_thread_worker::start(QList<remote_ptr> batch, std::function<void(remote_run_result)> finished)
{
    thread_->wait();
    thread_->clearEventList();
    for (const remote_ptr& event : batch)
        thread_->addRemoteEvent(event);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = std::move(finished);
    }
    thread_->start();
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
            local_run_result result;
            result.failed = thread_->getFailLocalEventList();
            result.uploads = thread_->getUploadEvent();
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
