/*
 * Reads the platform's event stream, either in one call that returns the list, or by long polls on
 * a thread that hands each batch to a sink. Without a polled callback the thread does one poll per
 * start; with one it loops, sleeping between polls until pollAgain or close wakes it. turnMutex_
 * guards the turn flags only: the client, the event id and the list are used without a lock while
 * a poll runs.
 */
#include "engine/EventListenerThread.h"

#include "api/apimanager.h"
#include "engine/EventManager.h"

namespace {

listener_api_source orDefault(listener_api_source api)
{
    if (api)
        return api;
    return [] { return apimanager::get_instance()->get_api(); };
}

} // namespace

EventListener::EventListener(QObject* parent, listener_api_source api) : QObject(parent), api_(orDefault(api))
{
}

QList<RemoteEventEntity> EventListener::getEventSince(long long eventId, bool blocking) const
{
    const apifunctions api = api_();
    const long long newest = api.get_actual_event_id();
    long long nextId = 0;
    int status = 0;
    std::string text;
    return api.getEventSince(eventId, blocking, nextId, status, text, newest);
}

EventListenerThread::EventListenerThread(QObject* parent, listener_api_source api, listener_event_sink sink)
    : QThread(parent), sink_(std::move(sink))
{
    if (api)
        refresh_ = [api](unsigned int& version, apifunctions& client) {
            if (version == 0) {
                client = api();
                version = 1;
            }
        };
    else
        refresh_ = [](unsigned int& version, apifunctions& client) {
            apimanager::get_instance()->get_api(version, client);
        };
    if (!sink_)
        sink_ = [](QList<RemoteEventEntity>& events) {
            EventManager::getInstance()->addRemoteEventList(events, true);
        };
}

EventListenerThread::~EventListenerThread()
{
    close();
    wait();
}

void EventListenerThread::pollAgain()
{
    {
        std::lock_guard<std::mutex> lock(turnMutex_);
        again_ = true;
        polling_ = true;
    }
    turn_.notify_one();
}

void EventListenerThread::close()
{
    {
        std::lock_guard<std::mutex> lock(turnMutex_);
        closed_ = true;
    }
    turn_.notify_one();
}

bool EventListenerThread::polling() const
{
    std::lock_guard<std::mutex> lock(turnMutex_);
    return polling_;
}

bool EventListenerThread::awaitNextPoll()
{
    std::unique_lock<std::mutex> lock(turnMutex_);
    turn_.wait(lock, [this] { return again_ || closed_; });
    // Closing wins over a poll that was asked for but has not begun.
    if (closed_)
        return false;
    again_ = false;
    return true;
}

void EventListenerThread::run()
{
    if (!polled_) {
        pollOnce();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(turnMutex_);
        if (closed_)
            return;
        polling_ = true;
    }
    do {
        pollOnce();
        {
            std::lock_guard<std::mutex> lock(turnMutex_);
            // A request that came in during the poll keeps the thread marked as polling, and
            // awaitNextPoll then returns at once.
            polling_ = again_;
        }
        // Called with the mutex released, so the callback may itself call pollAgain or close.
        polled_();
    } while (awaitNextPoll());
}

void EventListenerThread::pollOnce()
{
    remoteEventList.clear();
    if (lastEventId == 0)
        return;
    refresh_(apiVersion_, api_);
    long long nextId = 0;
    int status = 0;
    std::string text;
    remoteEventList.append(api_.getEventSince(lastEventId, true, nextId, status, text, 0));
    error.code = status;
    error.message = text;
    if (remoteEventList.isEmpty() || nextId != 0) {
        // Events whose next id does not move forward are not trusted.
        if (nextId > lastEventId)
            lastEventId = nextId;
        else
            remoteEventList.clear();
    } else if (remoteEventList.last().getEventId() >= lastEventId) {
        // Without a next id, the last event gives it: polling from 100 and ending with event 104
        // leads to 105. With a next id of 90 instead, the batch is emptied and 100 is asked for
        // again.
        lastEventId = remoteEventList.last().getEventId() + 1;
    }
    sink_(remoteEventList);
}
