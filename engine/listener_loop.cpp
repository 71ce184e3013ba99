/*
 * Runs the listener thread's polls one after another and decides, from the code each one ended
 * with, when the next is asked. The end of a poll, a start and a reconnection all become queued
 * calls on relay_, so that finished() runs on the coordinator's thread and backoff_ needs no lock.
 * Two atomics cross threads: limited_ marks a listening stopped by a 402, and stopping_, once set,
 * makes each later restart() do nothing.
 */
#include "engine/listener_loop.h"

#include "engine/enginelog.h"

#include <QMetaObject>
#include <algorithm>

listener_loop::listener_loop(QObject* context, std::unique_ptr<EventListenerThread> thread,
                             std::shared_ptr<connection_watch> connection,
                             std::shared_ptr<engine_scheduler> scheduler, hooks actions)
    : relay_(std::make_unique<QObject>()), thread_(std::move(thread)), connection_(std::move(connection)),
      scheduler_(std::move(scheduler)), hooks_(std::move(actions))
{
    relay_->moveToThread(context->thread());
    shared_->loop = this;
    // One thread serves every poll. The end of each is handed over by an
    // explicit queued call made on the listener thread, the same hand-over
    // as start() and the reconnection use.
    thread_->keepRunning([this] {
        QMetaObject::invokeMethod(
            relay_.get(), [this] { finished(); }, Qt::QueuedConnection);
    });
    if (connection_)
        connection_->on_reconnected([state = std::weak_ptr<shared_state>(shared_)] {
            // The observer may outlive the loop. With the state gone there is nothing to resume;
            // with it alive, the mutex keeps the destructor at its first step until this call is
            // over.
            const std::shared_ptr<shared_state> alive = state.lock();
            if (!alive)
                return;
            std::lock_guard<std::mutex> lock(alive->mutex);
            if (alive->loop)
                alive->loop->resumeAfterReconnection();
        });
}

listener_loop::~listener_loop()
{
    {
        // Waits for a reconnection call in progress and bars later ones before the members go.
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->loop = nullptr;
    }
    thread_->close();
    thread_->wait();
}

void listener_loop::resumeAfterReconnection()
{
    // Listening stopped on a 402 resumes once the account is accepted again.
    if (limited_.exchange(false))
        QMetaObject::invokeMethod(
            relay_.get(), [this] { restart(); }, Qt::QueuedConnection);
}

void listener_loop::start(long long fromEventId)
{
    QMetaObject::invokeMethod(
        relay_.get(),
        [this, fromEventId] {
            thread_->setLastEventId(fromEventId);
            restart();
        },
        Qt::QueuedConnection);
}

bool listener_loop::stop(int boundMs)
{
    // A poll still running while the process ends would use the TLS library
    // after its exit clean-up.
    stopping_.store(true);
    thread_->close();
    // A negative bound becomes 0: cast to unsigned long as it is, it would turn into a huge wait.
    return thread_->wait(static_cast<unsigned long>(std::max(boundMs, 0)));
}

void listener_loop::restart()
{
    if (stopping_.load())
        return;
    if (thread_->isRunning())
        thread_->pollAgain();
    else
        thread_->start();
}

void listener_loop::finished()
{
    const auto carryOn = [this] {
        const ListenerError error = thread_->getError();
        if (error.code == 402) {
            if (hooks_.clear_stopping)
                hooks_.clear_stopping();
            if (hooks_.sign_out)
                hooks_.sign_out();
            enginelog::error(enginelog::tr("TV_GUI_CONNECTION_LIMIT"), guilogging::ERROR);
            limited_.store(true);
            return;
        }
        if (error.code == 503) {
            scheduler_->after(UNAVAILABLE_WAIT_MS, relay_.get(), [this] { restart(); });
            return;
        }
        if (error.code == 200 || error.code == 202) {
            backoff_ = 0;
            restart();
            return;
        }
        // From 0 the waits are 1000, 2000, 4000 and so on to 32000, then 60000, as 64000 is
        // capped. A 200 or 202 sets the wait back to 0; a 503 leaves it as it was.
        backoff_ = backoff_ == 0 ? FIRST_BACKOFF_MS : std::min(backoff_ * 2, MAX_BACKOFF_MS);
        scheduler_->after(backoff_, relay_.get(), [this] { restart(); });
    };
    if (connection_)
        connection_->when_connected(relay_.get(), carryOn);
    else
        carryOn();
}
