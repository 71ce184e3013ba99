#pragma once

#include "MiscClasses/thread_wakeup.h"
#include "engine/transfer_slot.h"
#include "engine/workers/FileTransferThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A pool thread of the transfer workers behind the coordinator's slot seam
// (the engine sits below the workers and cannot build them itself). Its
// thread is kept from one transfer to the next (and ends once idle for two
// seconds): a start hands it the held event, which it carries out before
// reporting the end. A download that went well is followed at once by the
// next one the coordinator lets it take, without a wait for a start.
class transfer_pool_slot : public transfer_slot
{
public:
    // The thread ends once idle for idle_end (tests that wait for that end give a shorter one).
    explicit transfer_pool_slot(std::chrono::milliseconds idle_end = IDLE_END);
    ~transfer_pool_slot() override;

    bool setRemoteEvent(remote_ptr event) override { return worker_.setRemoteEvent(std::move(event)); }
    bool setLocalEvent(local_ptr event) override { return worker_.setLocalEvent(std::move(event)); }
    void start() override;
    // A download started ahead and waiting for its turn counts as running.
    bool currentlyRunning() const override;
    bool isDownloadThread() const override;
    bool downloadSuccess() const override;
    remote_ptr getRemoteEvent() const override;
    local_ptr getLocalEvent() const override;
    void cleanEvent() override;
    void interrupt() override;
    void setFinishedCallback(std::function<void()> finished) override;
    bool takeGate(std::shared_ptr<transfer_gate> gate) override;
    bool waitStopped(int milliseconds) override;
    void endIdleThread() override;
    void setNextTaker(next_taker take) override;
    remote_ptr takenAhead() const override;

    // Makes the coordinator build its pool from these threads.
    static void install();

private:
    void loop();
    // Gives the worker its turn at the gate: an upload's is waited for here,
    // a download's body waits for its own.
    void takeTurns();
    // At the end of a download that went well: whether the slot took the
    // next queued one and goes on with it at once.
    bool takeNext();

    FileTransferThread worker_;
    std::mutex mutex_;
    std::function<void()> finished_;
    next_taker takeNext_;
    // What the coordinator reads of the slot. While `reported_` is set the slot
    // already runs `ahead_`, taken at the end of `reported_`, and shows the
    // ended download until the coordinator cleans it. A swap and an
    // interruption happen under it, so that an interruption reaches the
    // download that runs.
    mutable std::mutex viewMutex_;
    remote_ptr reported_;
    remote_ptr ahead_;
    // Starts asked and runs ended; the thread waits while they are equal,
    // rung by a start or the end, and the coordinator waits on runChanged_
    // for a run to end.
    std::mutex runMutex_;
    thread_wakeup started_;
    std::condition_variable runChanged_;
    std::uint64_t asked_ = 0;
    std::uint64_t ended_ = 0;
    bool stopping_ = false;
    std::shared_ptr<transfer_gate> gate_;
    // From the start of a download until its transfer returned.
    std::atomic<bool> armed_{false};
    // An interruption ends a download's wait at the gate, the slot's end any wait.
    std::atomic<bool> giveUp_{false};
    std::atomic<bool> leaving_{false};
    // Whether thread_ still waits for starts (it ends after IDLE_END without
    // one, detached: only a stop's end is joined).
    bool looping_ = false;
    std::thread thread_;
    static constexpr std::chrono::milliseconds IDLE_END{2000};
    const std::chrono::milliseconds idleEnd_;
};
