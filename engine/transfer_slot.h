#pragma once

#include "MiscClasses/serviceslot.h"
#include "engine/engine_neighbours.h"
#include "engine/transfer_gate.h"

#include <QString>
#include <functional>
#include <memory>

// One thread of the transfer pool as the coordinator drives it: it holds at
// most one download or one upload, runs it on its own thread and reports
// the end through the finished callback (called on that thread). After a
// download that went well it may go on with one it took itself (setNextTaker).
class transfer_slot
{
public:
    virtual ~transfer_slot() = default;
    // Taken only while the slot holds no event.
    virtual bool setRemoteEvent(remote_ptr event) = 0;
    virtual bool setLocalEvent(local_ptr event) = 0;
    virtual void start() = 0;
    // From the start until cleanEvent.
    virtual bool currentlyRunning() const = 0;
    virtual bool isDownloadThread() const = 0;
    // Whether the last transfer succeeded (downloads and uploads).
    virtual bool downloadSuccess() const = 0;
    virtual remote_ptr getRemoteEvent() const = 0;
    virtual local_ptr getLocalEvent() const = 0;
    virtual void cleanEvent() = 0;
    virtual void interrupt() = 0;
    virtual void setFinishedCallback(std::function<void()> finished) = 0;
    // A slot that takes the gate waits at it before a download's transfer,
    // so that it may be started ahead of a free turn. False for a slot that
    // always runs at once.
    virtual bool takeGate(std::shared_ptr<transfer_gate> gate)
    {
        (void)gate;
        return false;
    }
    // How a slot goes on with the next queued download the moment one of its
    // downloads ends well, instead of sleeping until the coordinator hands it
    // one: `take` offers it, under the queue's lock, the front of the
    // download queue when the coordinator would start it at that end, and
    // returns whether the slot accepted it. A slot that never asks keeps the
    // default.
    using accept_next = std::function<bool(const remote_ptr& event)>;
    using next_taker = std::function<bool(const accept_next& accept)>;
    virtual void setNextTaker(next_taker take) { (void)take; }
    // The download the slot took itself at its last end, until the
    // coordinator takes note of that end (cleanEvent): till then the getters
    // above still describe the transfer that ended, and the one taken is
    // counted as still queued.
    virtual remote_ptr takenAhead() const { return {}; }
    // Exit clean-up: waits at most that long for the slot's thread to end;
    // true once none runs. A slot without a thread of its own has none.
    virtual bool waitStopped(int milliseconds)
    {
        (void)milliseconds;
        return true;
    }
    // Exit clean-up, once no transfer runs: ends and joins the idle thread
    // the slot keeps for its next transfer, so that no thread of the pool
    // (nor the TLS state it holds) outlives the engine's stop.
    virtual void endIdleThread() {}
};

// How the coordinator builds its pool threads. The start-up installs the
// transfer threads; without a factory no transfer runs.
namespace transfer_pool {

class pool_thread_maker
{
public:
    virtual ~pool_thread_maker() = default;
    virtual std::unique_ptr<transfer_slot> make() = 0;
};
serviceslot<pool_thread_maker>& pool_thread_maker_slot();
// Null while no maker is installed.
std::unique_ptr<transfer_slot> make();

// What the transfers view is told of queued and ended transfers. Installed
// with the transfer threads; nothing is told while empty.
class transfer_announcer
{
public:
    virtual ~transfer_announcer() = default;
    virtual void start_download(const QString& path) = 0;
    virtual void start_upload(const QString& path) = 0;
    virtual void end_transfer(const QString& path) = 0;
};
serviceslot<transfer_announcer>& transfer_announcer_slot();

} // namespace transfer_pool
