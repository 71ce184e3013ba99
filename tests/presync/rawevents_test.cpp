/*
 * Checks raw events by themselves, outside the queue: the defaults of local and remote events, and
 * the deadline that an event keeps in its info bag and measures on the fake clock.
 */
#include "model/rawevents.h"
#include "presync_fixture.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

using boost::posix_time::seconds;
using presynctest::PresyncTest;

class RawEvents : public PresyncTest
{
};

TEST_F(RawEvents, NewEventHasNoDeadlineAndCreatesNoBag)
{
    rawlocalevent e("/base/a.txt", raweventtype::created_local, 4);
    EXPECT_TRUE(e.wait_time_exceeded());
    EXPECT_FALSE(e.has_infos());
}

TEST_F(RawEvents, ZeroWaitMeansSixtySeconds)
{
    rawremoteevent e;
    e.set_wait_time(0);
    // The deadline itself still holds the event: after exactly 60 s the answer is no, one
    // microsecond later it is yes.
    clock.advance(seconds(60));
    EXPECT_FALSE(e.wait_time_exceeded());
    clock.advance(boost::posix_time::microseconds(1));
    EXPECT_TRUE(e.wait_time_exceeded());
}

TEST_F(RawEvents, DeadlineHoldsThenIsForgotten)
{
    rawremoteevent e;
    e.set_wait_time(5);
    clock.advance(seconds(4));
    EXPECT_FALSE(e.wait_time_exceeded());
    EXPECT_TRUE(e.get_infos()->exists("wait_end_date"));
    clock.advance(seconds(2));
    EXPECT_TRUE(e.wait_time_exceeded());
    // Passing the deadline takes its entry out of the bag, so later questions are answered yes
    // without a date.
    EXPECT_FALSE(e.get_infos()->exists("wait_end_date"));
    EXPECT_TRUE(e.wait_time_exceeded());
}

TEST_F(RawEvents, BagWithoutDeadlineDoesNotHoldTheEvent)
{
    rawremoteevent e;
    // get_infos() makes the bag on first use; a bag without wait_end_date holds nothing back.
    e.get_infos()->set("force_versions_check", true);
    EXPECT_TRUE(e.wait_time_exceeded());
}

TEST_F(RawEvents, DefaultRemoteEventIsAFileCreationOfNoTask)
{
    rawremoteevent e;
    EXPECT_EQ(e.get_type(), raweventtype::created_remote_file);
    EXPECT_EQ(e.get_task_id(), 0);
    EXPECT_EQ(e.event_id, 0u);
    EXPECT_EQ(e.target_id, 0);
    EXPECT_EQ(e.author, "");
}

TEST_F(RawEvents, LocalEventKeepsPathTypeAndTaskWithoutNumber)
{
    rawlocalevent e("/base/é.txt", raweventtype::deleted_local, 9);
    EXPECT_EQ(e.get_type(), raweventtype::deleted_local);
    EXPECT_EQ(e.get_task_id(), 9);
    EXPECT_EQ(e.path, "/base/é.txt");
    EXPECT_EQ(e.event_id, 0u);
}

} // namespace

} // namespace RUVED_UNITY_ID
