/*
 * Gives tests a clock that runs with real time plus an offset that only grows, so long waits can
 * be passed in moments. Scheduled work has two ways to run, a real Qt timer and a skip asked for
 * by the test, and a shared flag lets only the first one through. One mutex guards the offset, the
 * pace and the list of waits; the helpers ending in _locked, and real_delay, expect it to be held.
 * The work itself runs with the mutex released.
 */
#include "tests/scenarios/manual_clock.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace scenariotest {

QDateTime manual_clock::now() const
{
    return QDateTime::fromMSecsSinceEpoch(now_ms());
}

qint64 manual_clock::now_ms() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return now_ms_locked();
}

qint64 manual_clock::now_ms_locked() const
{
    return QDateTime::currentMSecsSinceEpoch() + skipped_ms_;
}

void manual_clock::after(int milliseconds, QObject* context, std::function<void()> work)
{
    auto ran = std::make_shared<std::atomic<bool>>(false);
    int timer = milliseconds;
    std::function<void()> run;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        forget_ran_locked();
        const qint64 due = now_ms_locked() + milliseconds;
        timer = real_delay(milliseconds);
        // Whichever comes first, the real timer or the test's skip, runs it;
        // a paced timer comes before its time on the clock.
        run = [this, ran, due, work = std::move(work)] {
            if (ran->exchange(true))
                return;
            // With a pace of 10, a wait of 60000 ms fires after 6000 real ms; this adds the other
            // 54000, so the work never sees a time before its due one. It takes the mutex, so run
            // must not be called under it.
            reach(due);
            work();
        };
        waits_.push_back(wait{due, milliseconds, QPointer<QObject>(context), ran, run});
    }
    // A single-shot timer belongs to the calling thread: hop to the
    // context's thread first, as the Qt scheduler does.
    QMetaObject::invokeMethod(
        context, [timer, context, run] { QTimer::singleShot(timer, context, run); }, Qt::QueuedConnection);
}

void manual_clock::set_pace(int times, std::chrono::milliseconds shortest, std::chrono::milliseconds longest)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pace_ = std::max(times, 1);
    paced_from_ = shortest.count();
    paced_to_ = longest.count();
}

int manual_clock::real_delay(int milliseconds) const
{
    if (pace_ == 1 || milliseconds < paced_from_ || milliseconds > paced_to_)
        return milliseconds;
    return milliseconds / pace_;
}

// A clock already past due, after a skip for example, stays where it is.
void manual_clock::reach(qint64 due)
{
    std::lock_guard<std::mutex> lock(mutex_);
    skipped_ms_ += std::max<qint64>(0, due - now_ms_locked());
}

// Waits shorter than shortest never choose the target, but run too if the move makes them due:
// with delays of 200 and 5000 and shortest at 1000, the clock moves 5000 and both run. With no
// wait long enough, earliest keeps its maximum and the answer is false. True means the work is
// queued, not finished.
bool manual_clock::skip_to_next_wait(std::chrono::milliseconds shortest, std::chrono::milliseconds horizon)
{
    std::vector<wait> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        forget_ran_locked();
        const qint64 now = now_ms_locked();
        qint64 earliest = std::numeric_limits<qint64>::max();
        for (const wait& w : waits_)
            if (w.delay >= shortest.count())
                earliest = std::min(earliest, w.due);
        if (earliest > now + horizon.count())
            return false;
        skipped_ms_ += std::max<qint64>(0, earliest - now);
        const qint64 moved = now_ms_locked();
        const auto later = std::stable_partition(waits_.begin(), waits_.end(),
                                                 [moved](const wait& w) { return w.due <= moved; });
        due.assign(waits_.begin(), later);
        waits_.erase(waits_.begin(), later);
    }
    for (const wait& w : due) {
        QObject* context = w.context.data();
        if (context != nullptr)
            QMetaObject::invokeMethod(context, w.run, Qt::QueuedConnection);
    }
    return true;
}

std::chrono::milliseconds manual_clock::skipped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::chrono::milliseconds(skipped_ms_);
}

// Work a skip has queued has already left the list, so it is not counted even if it has yet to
// run.
std::size_t manual_clock::waits() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        waits_.begin(), waits_.end(), [](const wait& w) { return !w.ran->load() && !w.context.isNull(); }));
}

void manual_clock::forget_ran_locked()
{
    waits_.erase(std::remove_if(waits_.begin(), waits_.end(),
                                [](const wait& w) { return w.ran->load() || w.context.isNull(); }),
                 waits_.end());
}

} // namespace scenariotest
