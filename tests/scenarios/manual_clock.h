#pragma once

// The engine's clock and the scheduler of its waits for the whole-client
// scenarios: the system's time plus the time the test skipped. A wait runs
// once its time comes on this clock: when the test moves the clock to it,
// or, with nobody moving the clock, once that much real time has passed.
#include "engine/engine_neighbours.h"
#include "engine/engine_timing.h"

#include <QPointer>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace scenariotest {

class manual_clock : public engine_clock, public engine_scheduler
{
public:
    QDateTime now() const override;
    qint64 now_ms() const override;
    void after(int milliseconds, QObject* context, std::function<void()> work) override;

    // Moves the clock to the earliest wait of at least `shortest` due within
    // the horizon (not back when it is due already) and runs every wait due
    // by then, each on its context's thread. False when no such wait is due
    // that soon. Shorter waits keep their real time.
    bool skip_to_next_wait(std::chrono::milliseconds shortest, std::chrono::milliseconds horizon);

    // From now on, waits of `shortest` to `longest` run on a real timer
    // `times` shorter than their delay (1: their own delay), and move the
    // clock to their time when they run: the same waits, in the same order,
    // in less real time. Waits already asked keep their timer.
    void set_pace(int times, std::chrono::milliseconds shortest, std::chrono::milliseconds longest);

    std::chrono::milliseconds skipped() const;
    // Waits not run yet.
    std::size_t waits() const;

private:
    struct wait
    {
        qint64 due = 0;
        int delay = 0;
        QPointer<QObject> context;
        std::shared_ptr<std::atomic<bool>> ran;
        std::function<void()> run;
    };

    qint64 now_ms_locked() const;
    void forget_ran_locked();
    // Moves the clock to `due` unless it is there already.
    void reach(qint64 due);
    int real_delay(int milliseconds) const;

    mutable std::mutex mutex_;
    qint64 skipped_ms_ = 0;
    int pace_ = 1;
    qint64 paced_from_ = 0;
    qint64 paced_to_ = 0;
    std::vector<wait> waits_;
};

} // namespace scenariotest
