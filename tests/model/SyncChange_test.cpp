/*
 * Tests the sync change record: default values, what the setters store, and its short and long
 * texts.
 */
#include "model/SyncChange.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

TEST(SyncChangeRecord, DefaultsAndAccessors)
{
    SyncChange c;
    EXPECT_EQ(c.getId(), 0u);
    EXPECT_EQ(c.getTargetId(), 0);
    EXPECT_EQ(c.getParentId(), 0);
    EXPECT_EQ(static_cast<unsigned int>(c.getType()), 0u);
    // An event count of -1 keeps "not set" apart from a real count of 0.
    EXPECT_EQ(c.getEventCount(), -1);
    EXPECT_EQ(c.getState(), SyncChange::Pending);

    c.setId(5);
    c.setTargetId(-2);
    c.setParentId(7000000000LL);
    c.setType(static_cast<SyncChange::Type>(0x4040));
    c.setEventCount(3);
    c.setState(SyncChange::Running);
    EXPECT_EQ(c.getId(), 5u);
    EXPECT_EQ(c.getTargetId(), -2);
    EXPECT_EQ(c.getParentId(), 7000000000LL);
    EXPECT_EQ(static_cast<unsigned int>(c.getType()), 0x4040u);
    EXPECT_EQ(c.getEventCount(), 3);
    EXPECT_EQ(c.getState(), SyncChange::Running);
}

TEST(SyncChangeRecord, Texts)
{
    // In 0x070F the low byte gives the four letters after the plus and the high byte the three
    // after the equals sign. The short text ends with id and target. The long one pads the id with
    // dots to 4 places and target and parent to 7, and writes parent -1 as ROOT.
    const SyncChange full(123, -1, QFlags<SyncChange::Type>(static_cast<SyncChange::Type>(0x070F)));
    EXPECT_EQ(full.toString(false).toStdString(), "+SRDF=SDF|0|123");
    EXPECT_EQ(full.toString(true).toStdString(),
              "add:SRDF         on:SDF         id:...0 target:....123 parent:...ROOT");

    // With 0x4040 the letters move to the removal columns, del and off, and absent letters show as
    // dots.
    SyncChange partial(9, 123, QFlags<SyncChange::Type>(static_cast<SyncChange::Type>(0x4040)));
    partial.setId(12);
    EXPECT_EQ(partial.toString(false).toStdString(), ".F~F|12|9");
    EXPECT_EQ(partial.toString(true).toStdString(),
              "         del:..F        off:..F id:..12 target:......9 parent:....123");
    EXPECT_EQ(SyncChange::stateName(SyncChange::Finished).toStdString(), "Finished");
}

} // namespace RUVED_UNITY_ID
