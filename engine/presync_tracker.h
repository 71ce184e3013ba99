#pragma once

#include "model/RemoteEventEntity.h"

#include <QSharedPointer>
#include <atomic>
#include <memory>
#include <mutex>

class QObject;

// Presync events still alive. Each one counts itself down when it goes, on
// whichever thread lets it go last; when the count reaches zero the owner's
// slot onPresyncEventDestroyed() is posted (queued).
class presync_tracker : public std::enable_shared_from_this<presync_tracker>
{
public:
    explicit presync_tracker(QObject* owner) : owner_(owner) {}

    void add(int n) { count_.fetch_add(n); }
    int count() const { return count_.load(); }
    // A copy of the event counted until it goes (add() counted it already).
    QSharedPointer<RemoteEventEntity> track(const RemoteEventEntity& source);
    // The owner goes: no notice is posted any more.
    void detach();

private:
    class tracked_event;
    void one_gone();

    std::atomic<int> count_{0};
    std::mutex mutex_;
    QObject* owner_;
};
