#pragma once

#include "MiscClasses/locked_list.h"
#include "engine/connection_platform.h"
#include "engine/engine_neighbours.h"
#include "engine/engine_timing.h"

#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Keeps the engine connected to the platform. The coordinator's side never
// blocks: the platform is asked on a thread of the keeper's own and the
// answers come back to the coordinator's thread, the waits between rounds
// are scheduler delays. The blocking side serves callers on other threads.
class connection_keeper : public connection_watch
{
public:
    static constexpr int RECONNECT_ROUND_MS = 60000;
    static constexpr int PLATFORM_ROUND_MS = 5000;

    connection_keeper(std::shared_ptr<connection_platform> platform,
                      std::shared_ptr<engine_scheduler> scheduler, std::function<bool()> stopping);
    ~connection_keeper() override;
    // Ends the thread that makes the platform calls; later jobs are dropped.
    void stop() override;
    connection_keeper(const connection_keeper&) = delete;
    connection_keeper& operator=(const connection_keeper&) = delete;

    // Blocking forms, for threads other than the coordinator's.
    void handle_disconnect() override;
    void handle_connection_problem(bool seen) override;

    void when_connected(QObject* context, std::function<void()> then) override;
    void when_platform_answers(bool problem, QObject* context, std::function<void()> then) override;
    void on_reconnected(std::function<void()> observer) override;
    // The periodic check: pings the platform and signs out on a bad answer.
    void check_connection(QObject* context);

    // How the blocking form waits between rounds (tests record it).
    std::function<void(int milliseconds)> sleep_for;

private:
    void run_off_thread(std::function<void()> job);
    void reconnect_round(QObject* context);
    void platform_round(QObject* context, std::function<void()> then);
    void reconnected();
    static void post(QObject* context, std::function<void()> work);

    std::shared_ptr<connection_platform> platform_;
    std::shared_ptr<engine_scheduler> scheduler_;
    std::function<bool()> stopping_;

    // Coordinator's thread only.
    bool reconnecting_ = false;
    std::vector<std::function<void()>> waiters_;

    locked<std::vector<std::function<void()>>> observers_;

    std::mutex jobs_mutex_;
    std::condition_variable jobs_ready_;
    std::deque<std::function<void()>> jobs_;
    bool closing_ = false;
    std::thread worker_;
};
