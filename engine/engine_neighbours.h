#pragma once

#include "MiscClasses/serviceslot.h"
#include "engine/LocalEventEntity.h"
#include "model/RemoteEventEntity.h"

#include "engine/engine_timing.h"

#include <QDateTime>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <functional>
#include <memory>

// What the coordinator needs of the parts of the engine and of the client
// that are built elsewhere. Each is a narrow interface; a member left null
// means that neighbour is not installed and the coordinator goes without it.

using remote_ptr = QSharedPointer<RemoteEventEntity>;
using local_ptr = QSharedPointer<LocalEventEntity>;

// The remote process thread: runs one batch, then reports its results (from
// any thread; the coordinator takes them on its own thread).
struct remote_run_result
{
    QList<remote_ptr> failed;
    QList<remote_ptr> delayed;
    QList<remote_ptr> downloads;
};
class remote_event_worker
{
public:
    virtual ~remote_event_worker() = default;
    virtual void start(QList<remote_ptr> batch, std::function<void(remote_run_result)> finished) = 0;
    // Exit clean-up: waits for a running batch to end.
    virtual void wait_idle() {}
    // Events of the running batch not handled yet.
    virtual int remaining() const = 0;
    // Drops the held events tied to these selective-sync records.
    virtual void filter_events(const QList<unsigned long long>& changeIds) = 0;
};

// The local process thread.
struct local_run_result
{
    QList<local_ptr> failed;
    QList<local_ptr> uploads;
};
class local_event_worker
{
public:
    virtual ~local_event_worker() = default;
    virtual void start(QList<local_ptr> batch, std::function<void(local_run_result)> finished) = 0;
    virtual void wait_idle() {}
    virtual int remaining() const = 0;
};

// Transfer scheduling and its thread pool.
class transfer_scheduler
{
public:
    virtual ~transfer_scheduler() = default;
    virtual void add_download(remote_ptr event) = 0;
    virtual void add_upload(local_ptr event) = 0;
    // Transfers running now.
    virtual int running() const = 0;
    // Interrupts the running downloads tied to these selective-sync records.
    virtual void filter_events(const QList<unsigned long long>& changeIds) = 0;
};

// The connection watch.
class connection_watch
{
public:
    virtual ~connection_watch() = default;
    // Ends the watch's own thread, if it has one (exit clean-up).
    virtual void stop() {}
    // Returns once the client is connected again.
    virtual void handle_disconnect() = 0;
    // After a presync batch: whether one of its failures was a connection problem.
    virtual void handle_connection_problem(bool seen) = 0;
    // Forms that never block the coordinator: `then` runs on the context's
    // thread once the client is connected (or the platform answers again).
    virtual void when_connected(QObject* context, std::function<void()> then)
    {
        (void)context;
        handle_disconnect();
        then();
    }
    virtual void when_platform_answers(bool problem, QObject* context, std::function<void()> then)
    {
        (void)context;
        handle_connection_problem(problem);
        then();
    }
    // Called (on any thread) each time a reconnection succeeded.
    virtual void on_reconnected(std::function<void()> observer) { (void)observer; }
};

// The platform's event stream listener of the sync phase.
class event_listener_control
{
public:
    virtual ~event_listener_control() = default;
    virtual void start(long long fromEventId) = 0;
    // At exit: no poll is started any more and the one running is waited
    // for up to `boundMs`. Whether none is left running.
    virtual bool stop(int boundMs)
    {
        (void)boundMs;
        return true;
    }
};

// The queue of notifications shown by the user interface.
class user_notifier
{
public:
    virtual ~user_notifier() = default;
    virtual void add(const QString& title, const QString& message, const QString& icon) = 0;
};

// The notifier of an engine made without its own (the process's engine);
// the start-up installs the hub's.
serviceslot<user_notifier>& user_notifier_slot();

// Answers of the platform client as the engine reads them.
namespace platform_answer {
enum : int
{
    ok = 0,
    not_found = 1,
    forbidden = 2,
    refused = 9,
    no_connection = 10,
    other = 11
};
} // namespace platform_answer

// What the engine asks of the platform client and the task registry.
class platform_access
{
public:
    virtual ~platform_access() = default;
    // Finds the task of an event whose parent folder the folder cache does
    // not know, asking the platform (answer: a platform_answer code).
    virtual bool folder_in_task(const remote_ptr& event, int& answer) = 0;
    // Signs out locally (the account or the connection is gone).
    virtual void disconnect() = 0;
    // Tells the connection manager the user paused the transfers.
    virtual void mark_paused() = 0;
    // The user resumed: the connection manager no longer reads paused,
    // unless the platform's own pause still holds.
    virtual void mark_resumed() = 0;
    virtual void request_profile_picture() = 0;
};

// The wall clock of the retry decision.
class engine_clock
{
public:
    virtual ~engine_clock() = default;
    virtual QDateTime now() const = 0;
    // Milliseconds since the epoch of now(), without its local-time fields.
    virtual qint64 now_ms() const { return now().toMSecsSinceEpoch(); }
};

struct engine_neighbours
{
    std::shared_ptr<remote_event_worker> remote_worker;
    std::shared_ptr<local_event_worker> local_worker;
    std::shared_ptr<transfer_scheduler> transfers;
    std::shared_ptr<connection_watch> connection;
    std::shared_ptr<event_listener_control> listener;
    std::shared_ptr<user_notifier> notifier;
    // Default: the task registry and the platform client.
    std::shared_ptr<platform_access> access;
    // Default: the system clock.
    std::shared_ptr<engine_clock> clock;
    // Default: Qt timers on the coordinator's thread.
    std::shared_ptr<engine_scheduler> scheduler;
};
