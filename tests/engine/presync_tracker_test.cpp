/*
 * Checks how a presync tracker counts the events it hands out: the last reference to a tracked
 * copy takes one off the count, and a live copy keeps the tracker itself alive.
 */
#include "engine/presync_tracker.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

TEST(PresyncTracker, EachTrackedEventCountsItselfDownWhenItsLastCopyGoes)
{
    const auto tracker = std::make_shared<presync_tracker>(nullptr);
    RemoteEventEntity source(RemoteEventEntity::Generated);
    source.setTargetId(42);
    // The count is raised ahead of the copies: it is 2 after this call and both track() calls
    // leave it there.
    tracker->add(2);
    QSharedPointer<RemoteEventEntity> first = tracker->track(source);
    QSharedPointer<RemoteEventEntity> second = tracker->track(source);
    EXPECT_EQ(first->getTargetId(), 42);
    EXPECT_EQ(tracker->count(), 2);

    QSharedPointer<RemoteEventEntity> shared = first;
    first.reset();
    EXPECT_EQ(tracker->count(), 2);
    shared.reset();
    EXPECT_EQ(tracker->count(), 1);
    second.reset();
    EXPECT_EQ(tracker->count(), 0);
}

TEST(PresyncTracker, OutlivesItsOwnerWhileEventsLive)
{
    std::weak_ptr<presync_tracker> gone;
    QSharedPointer<RemoteEventEntity> event;
    {
        const auto tracker = std::make_shared<presync_tracker>(nullptr);
        gone = tracker;
        tracker->add(1);
        event = tracker->track(RemoteEventEntity(RemoteEventEntity::Generated));
        // Once this block ends, the event is all that can still hold the tracker.
        tracker->detach();
    }
    EXPECT_FALSE(gone.expired());
    event.reset();
    EXPECT_TRUE(gone.expired());
}

} // namespace RUVED_UNITY_ID
