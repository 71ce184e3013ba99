#pragma once

#include "engine/EventListenerThread.h"
#include "engine/engine_neighbours.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// The listener thread's life in the sync phase: one poll at a time, the next
// one asked from the coordinator's thread after each; the thread is kept
// from one poll to the next. A failed poll waits before
// the next one (1 s, doubling up to 60 s); a 503 waits 10 s; a 402 stops
// listening, signs the client out and tells the user, until a reconnection
// succeeds.
class listener_loop : public event_listener_control
{
public:
    static constexpr int UNAVAILABLE_WAIT_MS = 10000;
    static constexpr int FIRST_BACKOFF_MS = 1000;
    static constexpr int MAX_BACKOFF_MS = 60000;

    struct hooks
    {
        // Signs the client out locally.
        std::function<void()> sign_out;
        // Clears the coordinator's stop request.
        std::function<void()> clear_stopping;
    };

    // The context is the coordinator: the finished handling runs on its
    // thread. The loop is destroyed on that thread or once it has stopped.
    listener_loop(QObject* context, std::unique_ptr<EventListenerThread> thread,
                  std::shared_ptr<connection_watch> connection, std::shared_ptr<engine_scheduler> scheduler,
                  hooks actions);
    ~listener_loop() override;
    listener_loop(const listener_loop&) = delete;
    listener_loop& operator=(const listener_loop&) = delete;

    void start(long long fromEventId) override;
    bool stop(int boundMs) override;
    // Whether a 402 stopped the listening.
    bool stopped() const { return limited_.load(); }
    EventListenerThread* thread() const { return thread_.get(); }

private:
    // What the reconnection observer may still reach once the loop is gone.
    struct shared_state
    {
        std::mutex mutex;
        listener_loop* loop = nullptr;
    };

    void finished();
    void restart();
    void resumeAfterReconnection();

    // Lives on the coordinator's thread: the loop's queued work and waits
    // go with it.
    std::unique_ptr<QObject> relay_;
    std::unique_ptr<EventListenerThread> thread_;
    std::shared_ptr<connection_watch> connection_;
    std::shared_ptr<engine_scheduler> scheduler_;
    hooks hooks_;
    std::shared_ptr<shared_state> shared_ = std::make_shared<shared_state>();
    // Coordinator's thread only.
    int backoff_ = 0;
    std::atomic<bool> limited_{false};
    std::atomic<bool> stopping_{false};
};
