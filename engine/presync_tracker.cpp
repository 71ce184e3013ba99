/*
 * Counts events down from their destructor and posts a notice to the owner when the last one goes.
 * Each tracked event holds a shared reference to the tracker, which therefore lives as long as
 * they do, even after detach(). For that, track() needs a tracker already owned by a shared_ptr.
 */
#include "engine/presync_tracker.h"

#include <QMetaObject>
#include <QObject>

// A presync event that counts itself down when it goes (one allocation with
// its shared count).
class presync_tracker::tracked_event : public RemoteEventEntity
{
public:
    tracked_event(const RemoteEventEntity& source, std::shared_ptr<presync_tracker> tracker)
        : RemoteEventEntity(source), tracker_(std::move(tracker))
    {
    }
    tracked_event(const tracked_event&) = delete;
    tracked_event& operator=(const tracked_event&) = delete;
    ~tracked_event() override { tracker_->one_gone(); }

private:
    const std::shared_ptr<presync_tracker> tracker_;
};

QSharedPointer<RemoteEventEntity> presync_tracker::track(const RemoteEventEntity& source)
{
    return QSharedPointer<tracked_event>::create(source, shared_from_this());
}

void presync_tracker::detach()
{
    // Waits for a notice being posted, so that owner_ is not used once this returns.
    const std::lock_guard<std::mutex> lock(mutex_);
    owner_ = nullptr;
}

void presync_tracker::one_gone()
{
    // fetch_sub gives the count before the step: after add(3) the three ends see 3, 2 and 1, and
    // just the last goes on.
    if (count_.fetch_sub(1) != 1)
        return;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (owner_ != nullptr)
        QMetaObject::invokeMethod(owner_, "onPresyncEventDestroyed", Qt::QueuedConnection);
}
