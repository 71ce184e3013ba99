#pragma once

// Doubles of the engine threads' neighbours: a scheduler whose waits the
// test fires by hand, an executor that records and answers as scripted, a
// connection platform with scripted answers, and a pool slot the test ends.

#include "engine/EventManager.h"
#include "engine/EventWorker.h"
#include "engine/connection_platform.h"
#include "engine/engine_timing.h"
#include "engine/executor_factory.h"
#include "engine/transfer_slot.h"

#include <QPointer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace enginetest {

// Records every wait; fire() runs the oldest one of a delay on its context's thread.
class ManualScheduler : public engine_scheduler
{
public:
    struct Wait
    {
        int ms;
        QPointer<QObject> context;
        std::function<void()> work;
    };
    void after(int milliseconds, QObject* context, std::function<void()> work) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        waits.push_back({milliseconds, context, std::move(work)});
        delays.push_back(milliseconds);
    }
    bool pending(int ms)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const Wait& wait : waits)
            if (wait.ms == ms)
                return true;
        return false;
    }
    // Runs the oldest wait of this delay; false when there is none.
    bool fire(int ms, EventManager& manager)
    {
        Wait chosen;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = std::find_if(waits.begin(), waits.end(), [ms](const Wait& w) { return w.ms == ms; });
            if (it == waits.end())
                return false;
            chosen = *it;
            waits.erase(it);
        }
        if (chosen.context)
            manager.runOnCoordinator(chosen.work);
        return true;
    }
    std::vector<int> recorded()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return delays;
    }
    std::vector<int> recorded_of(std::initializer_list<int> kinds)
    {
        std::vector<int> out;
        for (int d : recorded())
            if (std::find(kinds.begin(), kinds.end(), d) != kinds.end())
                out.push_back(d);
        return out;
    }
    std::mutex mutex;
    std::vector<Wait> waits;
    std::vector<int> delays;
};

// An executor whose answers a function decides; it counts its calls.
class RecordingExecutor : public EventWorker
{
public:
    using remote_rule = std::function<bool(const QSharedPointer<RemoteEventEntity>&)>;
    using local_rule = std::function<bool(const QSharedPointer<LocalEventEntity>&)>;
    RecordingExecutor(remote_rule remote, local_rule local, QObject* parent)
        : EventWorker(true, parent), remote_(std::move(remote)), local_(std::move(local))
    {
    }
    bool processRemoteEvent(QSharedPointer<RemoteEventEntity> event) override
    {
        return remote_ ? remote_(event) : true;
    }
    bool processLocalEvent(QSharedPointer<LocalEventEntity> event) override
    {
        return local_ ? local_(event) : true;
    }
    // The file move road asks the platform: not here.
    bool putFileMoveBack(const QSharedPointer<LocalEventEntity>&) override { return false; }

private:
    remote_rule remote_;
    local_rule local_;
};

// Installs a recording executor for the threads made while it lives.
struct ExecutorScope
{
    struct Maker : executor_factory::executor_maker
    {
        Maker(RecordingExecutor::remote_rule remote, RecordingExecutor::local_rule local)
            : remote(std::move(remote)), local(std::move(local))
        {
        }
        std::unique_ptr<EventWorker> make(QObject* parent) override
        {
            return std::make_unique<RecordingExecutor>(remote, local, parent);
        }
        RecordingExecutor::remote_rule remote;
        RecordingExecutor::local_rule local;
    };
    ExecutorScope(RecordingExecutor::remote_rule remote, RecordingExecutor::local_rule local = {})
    {
        executor_factory::executor_maker_slot().install(
            std::make_shared<Maker>(std::move(remote), std::move(local)));
    }
    ~ExecutorScope() { executor_factory::executor_maker_slot().install(nullptr); }
};

class ScriptedConnection : public connection_platform
{
public:
    bool disconnected() override { return !connected.load(); }
    bool reconnect() override
    {
        ++reconnects;
        if (reconnect_succeeds.load())
            connected = true;
        return connected.load();
    }
    int ping() override
    {
        ++pings;
        return ping_answer.load();
    }
    bool answers() override
    {
        ++account_reads;
        return answering.load();
    }
    void sign_out() override
    {
        ++sign_outs;
        connected = false;
    }
    std::atomic<bool> connected{true};
    std::atomic<bool> reconnect_succeeds{false};
    std::atomic<bool> answering{false};
    std::atomic<int> ping_answer{0};
    std::atomic<int> reconnects{0};
    std::atomic<int> pings{0};
    std::atomic<int> account_reads{0};
    std::atomic<int> sign_outs{0};
};

// Records where the sync phase asked the listener to start.
class RecordingListener : public event_listener_control
{
public:
    void start(long long fromEventId) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        starts.push_back(fromEventId);
    }
    std::vector<long long> started()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return starts;
    }
    std::mutex mutex;
    std::vector<long long> starts;
};

// Transfers begun on the slots of a pool and not yet ended, and the most at once.
struct LiveTransfers
{
    void begin()
    {
        std::lock_guard<std::mutex> lock(mutex);
        most = std::max(most, ++now);
    }
    void end()
    {
        std::lock_guard<std::mutex> lock(mutex);
        --now;
    }
    int most_at_once() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return most;
    }
    mutable std::mutex mutex;
    int now = 0;
    int most = 0;
};

// A pool slot the test ends by hand, with the outcome it chooses. Ended well,
// it may go on with the next download the coordinator lets it take, as the
// pool's threads do.
class ScriptedSlot : public transfer_slot
{
public:
    bool setRemoteEvent(remote_ptr event) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (remote || local)
            return false;
        remote = std::move(event);
        return true;
    }
    bool setLocalEvent(local_ptr event) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (remote || local)
            return false;
        local = std::move(event);
        return true;
    }
    void start() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            running = true;
            download = static_cast<bool>(remote);
            ++starts;
        }
        if (live)
            live->begin();
        if (on_start)
            on_start(*this);
    }
    bool currentlyRunning() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reported || running;
    }
    bool isDownloadThread() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reported || download;
    }
    bool downloadSuccess() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reported || success;
    }
    remote_ptr getRemoteEvent() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reported ? reported : remote;
    }
    local_ptr getLocalEvent() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reported ? local_ptr() : local;
    }
    void cleanEvent() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++cleans;
        if (reported) {
            reported.reset();
            ahead.reset();
            return;
        }
        remote.reset();
        local.reset();
        running = false;
    }
    void setNextTaker(next_taker given) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        taker = std::move(given);
    }
    remote_ptr takenAhead() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ahead;
    }
    // Ends the running download well and goes on with the next one the
    // coordinator lets the slot take; true when it took one.
    bool endTakingNext()
    {
        next_taker take;
        {
            std::lock_guard<std::mutex> lock(mutex);
            success = true;
            take = taker;
        }
        const accept_next accept = [this](const remote_ptr& next) {
            std::lock_guard<std::mutex> lock(mutex);
            if (reported || !remote || !running)
                return false;
            reported = remote;
            remote = next;
            ahead = next;
            return true;
        };
        const bool took = take && take(accept);
        if (live) {
            live->end();
            if (took)
                live->begin();
        }
        finished();
        return took;
    }
    int cleaned() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return cleans;
    }
    // Reaches the transfer that runs.
    void interrupt() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        interrupted.push_back(remote);
    }
    void setFinishedCallback(std::function<void()> callback) override { finished = std::move(callback); }
    bool takeGate(std::shared_ptr<transfer_gate> given) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!takes_gate)
            return false;
        gate = std::move(given);
        return true;
    }
    // Ends the running transfer with this outcome.
    void end(bool succeeded)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            success = succeeded;
        }
        if (live)
            live->end();
        finished();
    }
    bool busy() const { return currentlyRunning(); }

    mutable std::mutex mutex;
    remote_ptr remote;
    local_ptr local;
    bool running = false;
    bool download = false;
    bool success = false;
    int starts = 0; // the coordinator's
    int cleans = 0;
    // The ended download the coordinator has not yet taken note of, while
    // the slot runs the one it took after it (`ahead`).
    remote_ptr reported;
    remote_ptr ahead;
    next_taker taker;
    std::vector<remote_ptr> interrupted;
    std::shared_ptr<LiveTransfers> live;
    std::function<void()> finished;
    // Called on the starting thread (the coordinator's) once started.
    std::function<void(ScriptedSlot&)> on_start;
    // A slot that says it waits for turns (it runs at once all the same).
    bool takes_gate = false;
    std::shared_ptr<transfer_gate> gate;
};

// Installs a pool of scripted slots for the coordinators made while it lives.
struct SlotPoolScope
{
    struct Maker : transfer_pool::pool_thread_maker
    {
        explicit Maker(SlotPoolScope& scope) : scope(scope) {}
        std::unique_ptr<transfer_slot> make() override
        {
            auto slot = std::make_unique<ScriptedSlot>();
            std::lock_guard<std::mutex> lock(scope.mutex);
            slot->takes_gate = scope.gated;
            slot->on_start = scope.on_start;
            slot->live = scope.live;
            scope.made.push_back(slot.get());
            return slot;
        }
        SlotPoolScope& scope;
    };
    SlotPoolScope() { transfer_pool::pool_thread_maker_slot().install(std::make_shared<Maker>(*this)); }
    ~SlotPoolScope() { transfer_pool::pool_thread_maker_slot().install(nullptr); }
    std::vector<ScriptedSlot*> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return made;
    }
    std::mutex mutex;
    std::vector<ScriptedSlot*> made;
    bool gated = false; // the slots made take the coordinator's gate
    std::shared_ptr<LiveTransfers> live = std::make_shared<LiveTransfers>();
    std::function<void(ScriptedSlot&)> on_start; // given to the slots made
};

} // namespace enginetest
