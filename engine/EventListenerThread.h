#pragma once

#include "api/apifunctions.h"
#include "model/RemoteEventEntity.h"

#include <QList>
#include <QObject>
#include <QThread>
#include <functional>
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
// moves, a given source is asked once.
class EventListenerThread : public QThread
{
    Q_OBJECT

public:
    explicit EventListenerThread(QObject* parent = nullptr, listener_api_source api = {},
                                 listener_event_sink sink = {});
    ~EventListenerThread() override;

    // Only while the thread is not running.
    void setLastEventId(long long id) { lastEventId = id; }
    long long getLastEventId() const { return lastEventId; }
    ListenerError getError() const { return error; }

protected:
    void run() override;

private:
    // Brings the kept client up to date; the version is 0 before the first take.
    std::function<void(unsigned int& version, apifunctions& client)> refresh_;
    listener_event_sink sink_;
    unsigned int apiVersion_ = 0;
    apifunctions api_;
    long long lastEventId = 0;
    QList<RemoteEventEntity> remoteEventList;
    ListenerError error;
};
