/*
 * Runs one transfer thread as a pool slot. When a run ends, the stored callback is called on the
 * worker thread itself, so mutex_ guards it against being replaced meanwhile.
 */
#include "transfer/workers/transfer_pool_slot.h"

#include <algorithm>

transfer_pool_slot::transfer_pool_slot()
{
    QObject::connect(
        &thread_, &QThread::finished, &thread_,
        [this] {
            std::function<void()> finished;
            {
                // Copied under the lock but called outside it, so the callback may call
                // setFinishedCallback without deadlock.
                std::lock_guard<std::mutex> lock(mutex_);
                finished = finished_;
            }
            if (finished)
                finished();
        },
        Qt::DirectConnection);
}

transfer_pool_slot::~transfer_pool_slot()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cleared before the wait, so a run ending from here on calls nothing.
        finished_ = nullptr;
    }
    thread_.wait();
}

void transfer_pool_slot::start()
{
    // A thread still leaving its last run is waited for, so the start is not lost.
    thread_.wait();
    thread_.start();
}

void transfer_pool_slot::setFinishedCallback(std::function<void()> finished)
{
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = std::move(finished);
}

bool transfer_pool_slot::waitStopped(int milliseconds)
{
    // Negative values become 0, a poll; cast directly, -1 would be ULONG_MAX, an endless wait.
    return thread_.wait(static_cast<unsigned long>(std::max(milliseconds, 0)));
}

void transfer_pool_slot::install()
{
    transfer_pool::install([] { return std::make_unique<transfer_pool_slot>(); });
}
