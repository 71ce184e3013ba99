// The announcements' register: one per path and type, found by both,
// renewed in place, expired by their time.
#include "engine/counter_announcements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

using L = LocalEventEntity;

// Builds a register entry that owns its event. The task defaults to 1 and matters only to the test
// that erases by task.
counter_announcements::entry announced(const std::string& path, L::EventType type, unsigned long long time,
                                       int task = 1)
{
    counter_announcements::entry out(new L(L::Counter));
    out->setSourcePath(path);
    out->setEventType(type);
    out->setTime(time);
    out->setTaskId(task);
    return out;
}

// Writes each entry as type:path@time in the register's own order, so a comparison checks the
// position as well as the content. An Add prints as 0 and a Delete as 2.
std::vector<std::string> paths(const counter_announcements& register_)
{
    std::vector<std::string> out;
    for (const counter_announcements::entry& copy : register_.copies())
        out.push_back(std::to_string(copy->getEventType()) + ":" + copy->getSourcePath() + "@" +
                      std::to_string(copy->getTime()));
    return out;
}

using V = std::vector<std::string>;

} // namespace

TEST(CounterAnnouncements, OnePerPathAndTypeRenewedInPlace)
{
    counter_announcements register_;
    EXPECT_TRUE(register_.add(announced("/t/a", L::Add, 10)));
    EXPECT_TRUE(register_.add(announced("/t/a", L::Delete, 11)));
    EXPECT_TRUE(register_.add(announced("/t/b", L::Add, 12)));
    // False means that the pair was already known. The entry takes the new time, 20, but keeps its
    // first place, as the next check shows.
    EXPECT_FALSE(register_.add(announced("/t/a", L::Add, 20))) << "announced again";
    EXPECT_EQ((V{"0:/t/a@20", "2:/t/a@11", "0:/t/b@12"}), paths(register_));
    ASSERT_TRUE(register_.find("/t/a", L::Delete));
    EXPECT_EQ(11u, register_.find("/t/a", L::Delete)->getTime());
    EXPECT_FALSE(register_.find("/t/a", L::Move));
    EXPECT_FALSE(register_.find("/t/c", L::Add));
    EXPECT_FALSE(register_.find("/t", L::Add)) << "no prefix match";
}

TEST(CounterAnnouncements, ErasedByPathAndTypeAndTaskWhenGiven)
{
    counter_announcements register_;
    register_.add(announced("/t/a", L::Add, 10, 1));
    register_.add(announced("/t/b", L::Add, 10, 1));
    const int other = 2;
    // The task is an optional pointer: when given, it must match the entry's task, and when left
    // out, path and type suffice.
    EXPECT_FALSE(register_.erase("/t/a", L::Add, &other)) << "another task's";
    EXPECT_FALSE(register_.erase("/t/a", L::Delete));
    const int own = 1;
    EXPECT_TRUE(register_.erase("/t/a", L::Add, &own));
    EXPECT_FALSE(register_.erase("/t/a", L::Add)) << "gone";
    EXPECT_TRUE(register_.erase("/t/b", L::Add));
    EXPECT_TRUE(register_.empty());
    EXPECT_TRUE(register_.add(announced("/t/a", L::Add, 30))) << "recorded afresh";
}

TEST(CounterAnnouncements, ExpiredOnesGoWithTheAdditionsPathsReturned)
{
    counter_announcements register_;
    register_.add(announced("/t/old", L::Add, 100));
    register_.add(announced("/t/gone", L::Delete, 100));
    register_.add(announced("/t/young", L::Add, 900));
    register_.add(announced("/t/renewed", L::Add, 100));
    register_.add(announced("/t/renewed", L::Add, 950));
    // An age equal to the lifetime is still within it: 600 - 100 = 500. One unit later, at 601,
    // the entries from 100 expire.
    EXPECT_TRUE(register_.expire(600, 500).empty()) << "all within their life";
    EXPECT_EQ(4u, register_.copies().size());
    // Both /t/old and /t/gone are removed, but only the path of the Add is returned. /t/renewed
    // survives because its time is now 950.
    EXPECT_EQ((std::vector<std::string>{"/t/old"}), register_.expire(601, 500));
    EXPECT_EQ((V{"0:/t/young@900", "0:/t/renewed@950"}), paths(register_));
    EXPECT_FALSE(register_.find("/t/gone", L::Delete));
    // A renewal to an earlier time (a clock set back) is still expired in time.
    register_.add(announced("/t/renewed", L::Add, 50));
    // Its time is now 50, so it expires at 551, being 501 old, ahead of /t/young from 900, which
    // lasts until 1401.
    EXPECT_EQ((std::vector<std::string>{"/t/renewed"}), register_.expire(551, 500));
    EXPECT_EQ((std::vector<std::string>{"/t/young"}), register_.expire(1401, 500));
    EXPECT_TRUE(register_.empty());
}

} // namespace RUVED_UNITY_ID
