#include "engine/workers/transfer_pool_slot.h"

#include "http/curl_global.h"

#include <algorithm>
#include <chrono>

transfer_pool_slot::transfer_pool_slot(std::chrono::milliseconds idle_end) : idleEnd_(idle_end) {}

transfer_pool_slot::~transfer_pool_slot()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = nullptr;
        takeNext_ = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(runMutex_);
        stopping_ = true;
    }
    leaving_ = true;
    if (gate_)
        gate_->wake();
    started_.post();
    if (thread_.joinable())
        thread_.join();
}

bool transfer_pool_slot::takeGate(std::shared_ptr<transfer_gate> gate)
{
    std::lock_guard<std::mutex> lock(runMutex_);
    gate_ = std::move(gate);
    return true;
}

bool transfer_pool_slot::currentlyRunning() const
{
    std::lock_guard<std::mutex> lock(viewMutex_);
    return reported_ || armed_.load() || worker_.currentlyRunning();
}

bool transfer_pool_slot::isDownloadThread() const
{
    std::lock_guard<std::mutex> lock(viewMutex_);
    return reported_ || worker_.isDownloadThread();
}

bool transfer_pool_slot::downloadSuccess() const
{
    std::lock_guard<std::mutex> lock(viewMutex_);
    return reported_ || worker_.downloadSuccess();
}

remote_ptr transfer_pool_slot::getRemoteEvent() const
{
    std::lock_guard<std::mutex> lock(viewMutex_);
    return reported_ ? reported_ : worker_.getRemoteEvent();
}

local_ptr transfer_pool_slot::getLocalEvent() const
{
    std::lock_guard<std::mutex> lock(viewMutex_);
    return reported_ ? local_ptr() : worker_.getLocalEvent();
}

void transfer_pool_slot::cleanEvent()
{
    std::lock_guard<std::mutex> lock(viewMutex_);
    // The coordinator took note of the end: the download taken after it is
    // now the slot's own.
    if (reported_) {
        reported_.reset();
        ahead_.reset();
        return;
    }
    worker_.cleanEvent();
}

remote_ptr transfer_pool_slot::takenAhead() const
{
    std::lock_guard<std::mutex> lock(viewMutex_);
    return ahead_;
}

void transfer_pool_slot::setNextTaker(next_taker take)
{
    std::lock_guard<std::mutex> lock(mutex_);
    takeNext_ = std::move(take);
}

bool transfer_pool_slot::takeNext()
{
    next_taker take;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        take = takeNext_;
    }
    if (!take || leaving_.load() || !worker_.isDownloadThread() || !worker_.downloadSuccess())
        return false;
    return take([this](const remote_ptr& next) {
        std::lock_guard<std::mutex> lock(viewMutex_);
        // One end at a time waits for the coordinator's note; an
        // interruption since the start (a stop) takes nothing more.
        if (reported_ || giveUp_.load() || leaving_.load())
            return false;
        remote_ptr done = worker_.getRemoteEvent();
        if (!done)
            return false;
        worker_.cleanEvent();
        worker_.setRemoteEvent(next);
        reported_ = std::move(done);
        ahead_ = next;
        armed_ = true;
        return true;
    });
}

void transfer_pool_slot::interrupt()
{
    {
        // Reaches the download that runs, whichever side of a swap.
        std::lock_guard<std::mutex> lock(viewMutex_);
        worker_.interrupt();
        giveUp_ = true;
    }
    std::shared_ptr<transfer_gate> gate;
    {
        std::lock_guard<std::mutex> lock(runMutex_);
        gate = gate_;
    }
    // Woken outside the slot's lock: a waiter's check runs under the gate's.
    if (gate)
        gate->wake();
}

void transfer_pool_slot::takeTurns()
{
    std::shared_ptr<transfer_gate> gate;
    {
        std::lock_guard<std::mutex> lock(runMutex_);
        gate = gate_;
    }
    if (!gate) {
        worker_.setTurn(nullptr, nullptr);
        return;
    }
    // An interrupted download ends at once (its event is marked handled)
    // without a turn; an upload, which an interruption does not mark, waits
    // for one unless the slot itself goes.
    const bool download = worker_.getRemoteEvent() && !worker_.getLocalEvent();
    const auto give_up = [this, download] { return leaving_.load() || (download && giveUp_.load()); };
    const auto leave = [gate] { gate->leave(); };
    // A download takes its turn from its body, when its bytes are about to move.
    if (download)
        worker_.setTurn([gate, give_up] { return gate->enter(give_up); }, leave);
    else
        worker_.setTurn(nullptr, gate->enter(give_up) ? std::function<void()>(leave) : nullptr);
}

void transfer_pool_slot::start()
{
    armed_ = true;
    giveUp_ = false;
    {
        std::lock_guard<std::mutex> lock(runMutex_);
        ++asked_;
        if (!looping_) {
            // The thread left idle has let itself go (or is returning): a new one takes over.
            looping_ = true;
            thread_ = std::thread([this] {
                loop();
                // Nothing of the slot is touched once the loop returned.
                http::release_thread_state();
            });
        }
    }
    started_.post();
}

void transfer_pool_slot::loop()
{
    std::unique_lock<std::mutex> lock(runMutex_);
    for (;;) {
        // A start asked before the stop still runs, as a started thread would.
        // Left idle, the thread ends: a stopped engine keeps no transfer thread.
        started_.wait_until(lock, thread_wakeup::clock::now() + idleEnd_,
                            [this] { return stopping_ || ended_ < asked_; });
        if (ended_ == asked_) {
            looping_ = false;
            // Ended by idleness, it may never be joined (the pool lives as
            // long as the process): it lets itself go, touching nothing of the
            // slot once the lock is released. A stop's end is joined instead.
            if (!stopping_)
                thread_.detach();
            return;
        }
        lock.unlock();
        // The next transfer waiting for a turn goes on as soon as this one's
        // bytes have moved (at the latest when it ends); the end reaches the
        // coordinator after.
        takeTurns();
        worker_.runHere();
        worker_.endTurn();
        // The next download goes on without a wait for the coordinator's start.
        const bool next = takeNext();
        if (!next)
            armed_ = false;
        std::function<void()> finished;
        {
            std::lock_guard<std::mutex> held(mutex_);
            finished = finished_;
        }
        // The end counts once reported: a wait for the slot covers the report.
        if (finished)
            finished();
        lock.lock();
        ++ended_;
        if (next)
            ++asked_;
        runChanged_.notify_all();
    }
}

void transfer_pool_slot::setFinishedCallback(std::function<void()> finished)
{
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = std::move(finished);
}

bool transfer_pool_slot::waitStopped(int milliseconds)
{
    std::unique_lock<std::mutex> lock(runMutex_);
    return runChanged_.wait_for(lock, std::chrono::milliseconds(std::max(milliseconds, 0)),
                                [this] { return ended_ == asked_; });
}

void transfer_pool_slot::endIdleThread()
{
    std::thread ending;
    {
        std::lock_guard<std::mutex> lock(runMutex_);
        if (!looping_ || ended_ != asked_)
            return;
        // Seen under the lock, the stop keeps the loop from letting itself go.
        stopping_ = true;
        ending = std::move(thread_);
    }
    started_.post();
    if (ending.joinable())
        ending.join();
    std::lock_guard<std::mutex> lock(runMutex_);
    stopping_ = false;
}

namespace {

class pool_slot_maker : public transfer_pool::pool_thread_maker
{
public:
    std::unique_ptr<transfer_slot> make() override { return std::make_unique<transfer_pool_slot>(); }
};

} // namespace

void transfer_pool_slot::install()
{
    transfer_pool::pool_thread_maker_slot().install(std::make_shared<pool_slot_maker>());
}
