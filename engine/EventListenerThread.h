#pragma once

#include "api/apifunctions.h"
#include "model/RemoteEventEntity.h"

#include <QList>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

// The outcome of one poll of the platform's event stream.
struct ListenerError
{
    // HTTP status of the poll's last answer; 0 when no answer came.
    int code = 0;
    std::string message;
};

// Where the listener gets its platform client and where it hands what it
// read. Defaults: the connection manager's client, and the process-wide
// coordinator's remote intake.
using listener_api_source = std::function<apifunctions()>;
using listener_event_sink = std::function<void(QList<RemoteEventEntity>& events)>;

// Reads the events since an id in one call (the task start's catch-up).
class EventListener : public QObject
{
    Q_OBJECT

public:
    explicit EventListener(QObject* parent = nullptr, listener_api_source api = {});
    QList<RemoteEventEntity> getEventSince(long long eventId, bool blocking) const;

private:
    listener_api_source api_;
};

// One blocking long poll of the event stream per run; keeps the id to poll
// from next and hands what it read to the remote intake. Its platform client
// is kept from one run to the next, so the polls go over one connection: the
// default one is taken again only when the connection manager's version
// moves, a given source is asked once. Kept running, the thread itself
// serves poll after poll instead of a new thread each time.
class EventListenerThread : public QThread
{
    Q_OBJECT

public:
    explicit EventListenerThread(QObject* parent = nullptr, listener_api_source api = {},
                                 listener_event_sink sink = {});
    ~EventListenerThread() override;

    // Only while no poll runs.
    void setLastEventId(long long id) { lastEventId = id; }
    long long getLastEventId() const { return lastEventId; }
    ListenerError getError() const { return error; }

    // Kept running: after each poll the thread calls `polled` (on itself)
    // and waits for pollAgain() or close() instead of ending. Set before the
    // first start.
    void keepRunning(std::function<void()> polled) { polled_ = std::move(polled); }
    // Any thread. The next poll of a kept thread, once the current one ended.
    void pollAgain();
    // Any thread. A kept thread ends once its current poll (if any) ended.
    void close();
    // Whether a poll is under way (or asked for and not yet begun).
    bool polling() const;

protected:
    void run() override;

private:
    void pollOnce();
    // Kept thread: waits for the next poll; false once closed.
    bool awaitNextPoll();

    // Brings the kept client up to date; the version is 0 before the first take.
    std::function<void(unsigned int& version, apifunctions& client)> refresh_;
    listener_event_sink sink_;
    unsigned int apiVersion_ = 0;
    apifunctions api_;
    long long lastEventId = 0;
    QList<RemoteEventEntity> remoteEventList;
    ListenerError error;

    std::function<void()> polled_;
    mutable std::mutex turnMutex_;
    std::condition_variable turn_;
    bool again_ = false;
    bool closed_ = false;
    bool polling_ = false;
};
