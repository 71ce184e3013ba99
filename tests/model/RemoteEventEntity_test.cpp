/*
 * Tests the event record: its guid, its attempt and wait counters, the retry date, copying, the
 * shared target node and the one-line text. Guids come from one counter shared by the records, and
 * RemoteEventEntity::getGuid itself takes a value from it. Tests that compare guids therefore
 * count their own calls and must not create other records in between.
 */
#include "model/FileInfoCustom.h"
#include "model/RemoteEventEntity.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>
#include <memory>

namespace RUVED_UNITY_ID {

TEST(RemoteEventEntity, FreshRecordAndGuidCounter)
{
    // Asking for a guid uses one up. If this call returns 10, next is 11, the two records take 11
    // and 12, and the call at the end returns 13, which is next + 2.
    const unsigned long long next = RemoteEventEntity::getGuid() + 1;
    RemoteEventEntity e(RemoteEventEntity::Platform);
    RemoteEventEntity f(RemoteEventEntity::Generated);
    EXPECT_EQ(e.getEventId(), 0);
    EXPECT_FALSE(e.getStatus());
    EXPECT_EQ(e.getTaskId(), 0);
    EXPECT_EQ(e.getEventType(), RemoteEventEntity::None);
    EXPECT_EQ(e.getRetryCounter(), 0);
    EXPECT_EQ(e.getMaxAttempt(), 10);
    EXPECT_EQ(e.getNumberOfAttempt(), 0);
    EXPECT_TRUE(e.getLastRetryDate().isNull());
    EXPECT_EQ(e.getLastRetryDateStr(), "");
    // Each record takes the next guid; the counter moved past both.
    EXPECT_EQ(RemoteEventEntity::getGuid(), next + 2);
    (void)f;
}

TEST(RemoteEventEntity, HandledSpendsTheAttemptBudget)
{
    RemoteEventEntity e(RemoteEventEntity::Platform);
    e.setMaxAttempt(4);
    // Marking the event as handled raises its attempts to the limit of 4. An event at its limit is
    // still valid by count, and only the fifth attempt makes it invalid.
    e.setStatus(true);
    EXPECT_TRUE(e.getStatus());
    EXPECT_EQ(e.getNumberOfAttempt(), 4);
    // Still "valid" by count: the handled flag is what marks it done.
    EXPECT_TRUE(e.isValidEvent());
    e.addAttempt();
    EXPECT_FALSE(e.isValidEvent());
    e.resetEventAttempt();
    EXPECT_FALSE(e.getStatus());
    EXPECT_EQ(e.getNumberOfAttempt(), 0);
    // Setting this type puts the limit back to 10, so a limit of one's own has to be set after the
    // type.
    e.setEventType(RemoteEventEntity::AddFile);
    EXPECT_EQ(e.getMaxAttempt(), 10);
}

// Follows one record through several waits: each wait takes back an attempt and adds to a separate
// count, so waiting for a held path does not use up the attempts.
TEST(RemoteEventEntity, AWaitForAHoldGivesItsAttemptBackAndIsCounted)
{
    RemoteEventEntity e(RemoteEventEntity::Platform);
    e.setEventType(RemoteEventEntity::DelFile);
    e.addAttempt();
    e.addAttempt();
    e.setHeldPath("/w/a.txt");
    // Two attempts less the one given back leave 1, with one wait counted.
    e.spendWaitInsteadOfAttempt();
    EXPECT_EQ(e.getNumberOfAttempt(), 1);
    EXPECT_EQ(e.getHoldWaits(), 1);
    const RemoteEventEntity copy(e);
    EXPECT_EQ(copy.getHoldWaits(), 1);
    EXPECT_EQ(copy.getHeldPath(), "/w/a.txt");
    EXPECT_EQ(copy.getHoldKind(), RemoteEventEntity::HoldKind::Path);
    // The kind of hold is stored with the path and copied with it. Setting an empty path brings
    // the kind back to Path.
    e.setHeldPath("/w/Gone", RemoteEventEntity::HoldKind::MoveInto);
    EXPECT_EQ(RemoteEventEntity(e).getHoldKind(), RemoteEventEntity::HoldKind::MoveInto);
    e.setHeldPath({});
    EXPECT_EQ(e.getHoldKind(), RemoteEventEntity::HoldKind::Path) << "no hold, nothing to wait for";
    // One attempt is left for two more waits: the first brings it to 0 and the second leaves it
    // there, while the waits still rise from 1 to 3.
    e.spendWaitInsteadOfAttempt();
    e.spendWaitInsteadOfAttempt();
    EXPECT_EQ(e.getNumberOfAttempt(), 0) << "never below none";
    EXPECT_EQ(e.getHoldWaits(), 3);
    e.resetEventAttempt();
    EXPECT_EQ(e.getHoldWaits(), 0);
}

TEST(RemoteEventEntity, DelayedNeedsAnEventId)
{
    RemoteEventEntity e(RemoteEventEntity::Generated);
    // The event id is still 0, so the flag has no effect. The id must be set first and the flag
    // after it.
    e.setIsDelayedEvent(true);
    EXPECT_FALSE(e.isDelayedEvent());
    e.setEventId(12);
    e.setIsDelayedEvent(true);
    EXPECT_TRUE(e.isDelayedEvent());
    e.resetEventAttempt();
    EXPECT_FALSE(e.isDelayedEvent());
}

TEST(RemoteEventEntity, RetryDateKeepsTheDayOnly)
{
    RemoteEventEntity e(RemoteEventEntity::Platform);
    // The text form is day/month/year, so 14:30 is lost and the date read back stands at midnight
    // local time.
    e.setLastRetryDate(QDateTime(QDate(2024, 3, 5), QTime(14, 30), Qt::LocalTime));
    EXPECT_EQ(e.getLastRetryDateStr(), "05/03/2024");
    RemoteEventEntity r(RemoteEventEntity::Platform);
    r.setLastRetryDateStr("05/03/2024");
    EXPECT_EQ(r.getLastRetryDate(), QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::LocalTime));
    // The record holds a valid date when the loop starts, so the first text also shows that an
    // unreadable one clears the old date instead of keeping it. 32/01/2024 has the right shape but
    // names no real day.
    for (const char* bad : {"", "2024-03-05", "32/01/2024", "5/3/24x"}) {
        r.setLastRetryDateStr(bad);
        EXPECT_TRUE(r.getLastRetryDate().isNull()) << bad;
    }
}

TEST(RemoteEventEntity, CopiesCarryEveryField)
{
    RemoteEventEntity e(RemoteEventEntity::SelectiveSync);
    e.setEventId(77);
    e.setTaskId(3);
    // Too large for 32 bits, so a narrower field or copy would change it.
    e.setParentId(5000000000LL);
    e.setEventType(RemoteEventEntity::SyncTypeChanged);
    e.setRetryCounter(2);
    e.setAuthorId("auteur");
    e.setOptions(RemoteEventEntity::FromSyncChange);
    RemoteEventEntity copy(e);
    // Starts from another source and default values, so the fields checked below must come from
    // the assignment.
    RemoteEventEntity assigned(RemoteEventEntity::Platform);
    assigned = e;
    for (const RemoteEventEntity* r : {&copy, &assigned}) {
        EXPECT_EQ(r->getEventId(), 77);
        EXPECT_EQ(r->getTaskId(), 3);
        EXPECT_EQ(r->getParentId(), 5000000000LL);
        EXPECT_EQ(r->getEventType(), RemoteEventEntity::SyncTypeChanged);
        EXPECT_EQ(r->getRetryCounter(), 2);
        EXPECT_EQ(r->getAuthorId(), "auteur");
        EXPECT_TRUE(r->getOptions().testFlag(RemoteEventEntity::FromSyncChange));
    }
}

namespace {
// A file node that reports its destruction.
class CountedFile : public FileInfoCustom
{
public:
    // Keeps a reference to the test's counter, so the counter must be declared before whatever
    // holds the node and outlive it.
    explicit CountedFile(int& deleted) : deleted_(deleted) {}
    ~CountedFile() override { ++deleted_; }

private:
    int& deleted_;
};
} // namespace

TEST(RemoteEventEntity, TargetIsSharedAndFreedByItsLastHolder)
{
    int deleted = 0;
    auto first = std::make_shared<CountedFile>(deleted);
    // Taken before the move, which leaves first empty and the record as the only holder.
    CountedFile* const firstNode = first.get();
    RemoteEventEntity e(RemoteEventEntity::Platform);
    e.setTarget(std::move(first));
    EXPECT_EQ(e.getFileTarget(), firstNode);
    // A file node answers only as a file: asked for a folder, the record gives null.
    EXPECT_EQ(e.getFolderTarget(), nullptr);
    e.setTarget(std::make_shared<CountedFile>(deleted));
    EXPECT_EQ(deleted, 1); // nothing else held the first node
    {
        // The copy shares the node instead of cloning it. When the record lets go the copy still
        // keeps the node alive, and the end of this block frees it.
        RemoteEventEntity copy(e);
        EXPECT_EQ(copy.getTarget(), e.getTarget());
        e.setTarget(nullptr);
        EXPECT_EQ(deleted, 1); // the copy still holds the second node
    }
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(e.getFileTarget(), nullptr);
}

namespace {

struct TextFormCase
{
    const char* name;
    RemoteEventEntity::Src src;
    long long event_id;
    int type;
    long long target;
    long long parent;
    const char* expected; // "{guid}" stands for the record's own guid
};

// gtest calls this to describe a case in its messages. Without it the struct would be shown as raw
// bytes.
[[maybe_unused]] void PrintTo(const TextFormCase& c, std::ostream* os)
{
    *os << c.name;
}

class RemoteEventTextForm : public ::testing::TestWithParam<TextFormCase>
{
};

TEST_P(RemoteEventTextForm, PrintsTheOneLineForm)
{
    const TextFormCase& c = GetParam();
    RemoteEventEntity event(c.src);
    event.setEventId(c.event_id);
    event.setEventType(static_cast<RemoteEventEntity::EventType>(c.type));
    event.setTargetId(c.target);
    event.setParentId(c.parent);
    std::string expected = c.expected;
    const auto guid_at = expected.find("{guid}");
    // The guid cannot be written in the table, because it depends on how many were taken before.
    if (guid_at != std::string::npos) {
        // The guid is the one the record took: the next record takes the one after it.
        const unsigned long long next = RemoteEventEntity::getGuid();
        // getGuid takes the value after the record's: if it returns 21, the record has 20. The 6
        // is the length of "{guid}".
        expected.replace(guid_at, 6, std::to_string(next - 1));
    }
    EXPECT_EQ(event.toString(), expected);
}

// The prefix before the id tells the source: none for Platform, x- for an unknown one. Event ids 0
// and -5 print the guid instead, a parent of 0 prints a question mark, and a type without a name
// prints its number. Two types replace the whole line. 4294967297 is 2^32 + 1 and would print as 1
// if cut to 32 bits.
const TextFormCase text_form_cases[] = {
    {"PlatformDeletedFolder", RemoteEventEntity::Platform, 1234, RemoteEventEntity::DelDir, 567, 89,
     "id=1234 type=del_dir cible=567 parent=89"},
    {"SelectiveSyncWithoutEventIdPrintsGuid", RemoteEventEntity::SelectiveSync, 0, RemoteEventEntity::AddDir,
     567, 89, "id=s-{guid} type=add_dir cible=567 parent=89"},
    {"NegativeEventIdPrintsGuid", RemoteEventEntity::Generated, -5, RemoteEventEntity::AddFile, 1, 2,
     "id=g-{guid} type=add_file cible=1 parent=2"},
    {"TypeWithoutNamePrintsNumber", RemoteEventEntity::Platform, 7, RemoteEventEntity::DelUserContent, 3, 4,
     "id=7 type=20 cible=3 parent=4"},
    {"ParentZeroPrintsQuestionMark", RemoteEventEntity::CacheCompare, 9, RemoteEventEntity::ModFile, 3, 0,
     "id=c-9 type=mod_file cible=3 parent=?"},
    {"InitialComparisonPrefix", RemoteEventEntity::InitialComparison, 9, RemoteEventEntity::DelUser, 3, 4,
     "id=i-9 type=del_usr cible=3 parent=4"},
    {"UnknownSourcePrefix", static_cast<RemoteEventEntity::Src>(0), 9, RemoteEventEntity::Lock, 3, 4,
     "id=x-9 type=lock cible=3 parent=4"},
    {"SyncTypeChangedIsTheWholeText", RemoteEventEntity::Platform, 9, RemoteEventEntity::SyncTypeChanged, 3,
     4, "type=changement_synchro"},
    {"DatabaseCheckIsTheWholeText", RemoteEventEntity::Generated, 9, RemoteEventEntity::DatabaseCheck, 3, 4,
     "type=analyse_BDD"},
    {"SixtyFourBitIds", RemoteEventEntity::Platform, 9000000000LL, RemoteEventEntity::ModDir, 5000000000LL,
     4294967297LL, "id=9000000000 type=mod_dir cible=5000000000 parent=4294967297"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RemoteEventTextForm, ::testing::ValuesIn(text_form_cases),
                         ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
