/*
 * Runs the coordinator's platform calls one by one on a worker thread and brings the answers back
 * to the context object's thread as queued Qt calls. Callbacks waiting for a connection share one
 * series of reconnect rounds, and the scheduler spaces the rounds out. The blocking forms make the
 * same calls and sleep in the caller's thread instead. The job queue has its own mutex, whereas
 * reconnecting_ and waiters_ have none and must stay on the coordinator's thread.
 */
#include "engine/connection_keeper.h"

#include "api/accountinfos.h"
#include "engine/enginelog.h"

#include <QMetaObject>
#include <chrono>

connection_keeper::connection_keeper(std::shared_ptr<connection_platform> platform,
                                     std::shared_ptr<engine_scheduler> scheduler,
                                     std::function<bool()> stopping)
    : sleep_for([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }),
      platform_(std::move(platform)), scheduler_(std::move(scheduler)), stopping_(std::move(stopping))
{
    // Started in the constructor's body, once the members the loop uses are initialised. With a
    // single worker, a slow reconnect delays a ping queued behind it.
    worker_ = std::thread([this] {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(jobs_mutex_);
                jobs_ready_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
                // Waking to an empty queue means closing_ is set, so the thread ends.
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Run with the mutex released, so other threads, or the job itself, can queue more
            // work meanwhile.
            job();
        }
    });
}

connection_keeper::~connection_keeper()
{
    stop();
}

void connection_keeper::stop()
{
    {
        std::lock_guard<std::mutex> lock(jobs_mutex_);
        closing_ = true;
        // Drops the jobs not yet begun; one already running is left to finish, and the join below
        // waits for it.
        jobs_.clear();
    }
    jobs_ready_.notify_all();
    // A thread cannot join itself, so a call made from inside a job skips the join.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
}

void connection_keeper::run_off_thread(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(jobs_mutex_);
        if (closing_)
            return;
        jobs_.push_back(std::move(job));
    }
    jobs_ready_.notify_one();
}

void connection_keeper::post(QObject* context, std::function<void()> work)
{
    // Queued even when the caller is already on the context's thread, so the work waits for that
    // thread's event loop.
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

void connection_keeper::handle_disconnect()
{
    while (platform_->disconnected() && !stopping_()) {
        enginelog::info("[DBG] No connection found...");
        if (platform_->reconnect()) {
            reconnected();
            return;
        }
        sleep_for(RECONNECT_ROUND_MS);
    }
}

void connection_keeper::handle_connection_problem(bool seen)
{
    if (!seen)
        return;
    enginelog::info("[DBG] Un probleme de stabilite de connexion a ete detecte.");
    for (;;) {
        const bool answered = platform_->answers();
        // Sleeps after a good answer too: answers of no, no, yes take three rounds, 15 seconds in
        // all.
        sleep_for(PLATFORM_ROUND_MS);
        if (answered)
            return;
    }
}

void connection_keeper::when_connected(QObject* context, std::function<void()> then)
{
    // While a reconnect is under way, newcomers join the waiters even if the connection already
    // looks restored, which keeps callbacks in the order they were asked for. When stopping, the
    // callback runs at once without a connection.
    if (!reconnecting_ && (stopping_() || !platform_->disconnected())) {
        then();
        return;
    }
    waiters_.push_back(std::move(then));
    if (reconnecting_)
        return;
    reconnecting_ = true;
    reconnect_round(context);
}

void connection_keeper::reconnect_round(QObject* context)
{
    if (stopping_() || !platform_->disconnected()) {
        reconnecting_ = false;
        // Swapped out before the calls because a callback may call when_connected() again, which
        // can append to waiters_ and would upset a loop over it.
        std::vector<std::function<void()>> ready;
        ready.swap(waiters_);
        for (auto& then : ready)
            then();
        return;
    }
    enginelog::info("[DBG] No connection found...");
    const QPointer<QObject> guard(context);
    run_off_thread([this, guard] {
        const bool connected = platform_->reconnect();
        if (connected)
            reconnected();
        if (!guard)
            return;
        post(guard, [this, guard, connected] {
            if (!guard)
                return;
            if (connected || stopping_()) {
                reconnecting_ = false;
                std::vector<std::function<void()>> ready;
                ready.swap(waiters_);
                for (auto& then : ready)
                    then();
                return;
            }
            scheduler_->after(RECONNECT_ROUND_MS, guard, [this, guard] { reconnect_round(guard); });
        });
    });
}

void connection_keeper::when_platform_answers(bool problem, QObject* context, std::function<void()> then)
{
    if (!problem) {
        then();
        return;
    }
    enginelog::info("[DBG] Un probleme de stabilite de connexion a ete detecte.");
    platform_round(context, std::move(then));
}

void connection_keeper::platform_round(QObject* context, std::function<void()> then)
{
    // QPointer turns null once the context is destroyed; the wait then ends without calling
    // `then`.
    const QPointer<QObject> guard(context);
    run_off_thread([this, guard, then] {
        const bool answered = platform_->answers();
        if (!guard)
            return;
        post(guard, [this, guard, then, answered] {
            if (!guard)
                return;
            // The wait ends one round after the platform answered anything.
            if (answered)
                scheduler_->after(PLATFORM_ROUND_MS, guard, then);
            else
                scheduler_->after(PLATFORM_ROUND_MS, guard,
                                  [this, guard, then] { platform_round(guard, then); });
        });
    });
}

// An invalid token signs out and then starts the reconnect rounds, with an empty callback since
// only the rounds are wanted. Unavailable or no answer signs out only, and other answers change
// nothing.
void connection_keeper::check_connection(QObject* context)
{
    const QPointer<QObject> guard(context);
    run_off_thread([this, guard] {
        const int answer = platform_->ping();
        if (answer == accountreturntype::InvalidToken) {
            enginelog::info(
                "[DBG] Le token semble invalide. Impossible de traiter les evenements. Brindlecove "
                "Ruved va tenter de se reconnecter.");
            platform_->sign_out();
            if (guard)
                post(guard, [this, guard] {
                    if (guard)
                        when_connected(guard, [] {});
                });
        } else if (answer == accountreturntype::Unavailable || answer == accountreturntype::NoAnswer) {
            enginelog::info(
                "[DBG] Probl\u00e8me de connexion d\u00e9tect\u00e9. Passage en mode Disconnected.");
            platform_->sign_out();
        }
    });
}

void connection_keeper::on_reconnected(std::function<void()> observer)
{
    observers_.lock()->push_back(std::move(observer));
}

// Observers run on whichever thread reconnected: the worker for when_connected(), the caller's own
// for handle_disconnect().
void connection_keeper::reconnected()
{
    for (auto& observer : observers_.copy())
        observer();
}
