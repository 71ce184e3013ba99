/*
 * Checks the event records on their own, with no worker or database: the text an event prints, the
 * counter that hands out ids, the budget of attempts and the ownership of a remote event's target.
 * The text rows go through one parameterised test that fills in the real id, since an id depends
 * on how many events were made before. The remaining tests call the setters in sequence, so their
 * expectations rest on the calls above them.
 */
#include "engine/LocalEventEntity.h"
#include "model/FileInfoCustom.h"
#include "model/RemoteEventEntity.h"
#include "tests/support/case_name.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

struct LocalTextCase
{
    const char* name;
    int src;
    int type;
    bool file;
    long long parent;
    const char* expected; // with <id> standing for the event id
};

// Replaces the first placeholder, four characters long, and returns a text without one unchanged.
// With id 12, the row's "id=W-" is followed by 12.
std::string with_id(std::string text, unsigned long long id)
{
    const auto at = text.find("<id>");
    if (at != std::string::npos)
        text.replace(at, 4, std::to_string(id));
    return text;
}

class LocalText : public ::testing::TestWithParam<LocalTextCase>
{
};

TEST_P(LocalText, PrintsTypeSourceIdParentAndPaths)
{
    const LocalTextCase& c = GetParam();
    LocalEventEntity event(static_cast<LocalEventEntity::Src>(c.src));
    event.setEventType(static_cast<LocalEventEntity::EventType>(c.type));
    event.setIsFile(c.file);
    event.setParentId(c.parent);
    // Both paths are set for every row, so a row that expects no dest shows that toString leaves
    // it out for that type.
    event.setSourcePath("/home/u/Ruved/a.txt");
    event.setDestPath("/home/u/Ruved/b.txt");
    EXPECT_EQ(event.toString(), with_id(c.expected, event.getEventId()));
}

// Parent 0 prints as a question mark and 77 as itself. The letter before the id follows the source
// kind: 1 gives W and 3 gives C.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalText,
    ::testing::Values(
        LocalTextCase{
            "MovedFileShowsDestination", 1, 3, true, 0,
            "type=mv_file id=W-<id> parent=? source=\"/home/u/Ruved/a.txt\" dest=\"/home/u/Ruved/b.txt\""},
        LocalTextCase{"AddedFolderWithParent", 3, 0, false, 77,
                      "type=add_dir id=C-<id> parent=77 source=\"/home/u/Ruved/a.txt\""},
        LocalTextCase{"DeletionIsOneName", 4, 2, true, 0,
                      "type=del_elem id=Z-<id> parent=? source=\"/home/u/Ruved/a.txt\""},
        LocalTextCase{"TypeAboveNineIsUnknownText", 7, 12, true, 0,
                      "type=??? id=G-<id> parent=? source=\"/home/u/Ruved/a.txt\""},
        LocalTextCase{"SourceKindTwo", 2, 4, true, 0,
                      "type=lock id=U-<id> parent=? source=\"/home/u/Ruved/a.txt\""},
        LocalTextCase{"SourceKindZero", 0, 5, true, 0,
                      "type=unlock id=X-<id> parent=? source=\"/home/u/Ruved/a.txt\""},
        LocalTextCase{"ForcedAdd", 5, 8, false, 0,
                      "type=force_add_dir id=A-<id> parent=? source=\"/home/u/Ruved/a.txt\""}),
    ruvedtest::CaseName());

TEST(LocalEventEntity, IdsComeFromOneCounterSharedByThreads)
{
    const unsigned long long first = LocalEventEntity(LocalEventEntity::Watcher).getEventId();
    EXPECT_GE(first, 1u);
    // The exact step of one holds because no other thread makes events yet, so this must stay
    // above the threads.
    EXPECT_EQ(LocalEventEntity(LocalEventEntity::Watcher).getEventId(), first + 1);

    // Sized up front so that each thread writes to its own half and the vector needs no lock.
    std::vector<unsigned long long> ids(2000);
    std::thread a([&] {
        for (int i = 0; i < 1000; ++i)
            ids[i] = LocalEventEntity(LocalEventEntity::Watcher).getEventId();
    });
    std::thread b([&] {
        for (int i = 1000; i < 2000; ++i)
            ids[i] = LocalEventEntity(LocalEventEntity::Counter).getEventId();
    });
    a.join();
    b.join();
    // adjacent_find compares neighbours only, so equal ids must first be brought together.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST(LocalEventEntity, BudgetDropAndReset)
{
    LocalEventEntity local(LocalEventEntity::Watcher);
    local.setEventType(LocalEventEntity::Add);
    for (int i = 0; i < 9; ++i)
        local.addAttempt();
    EXPECT_TRUE(local.isValidEvent());
    local.addAttempt();
    EXPECT_FALSE(local.isValidEvent()); // 10 of 10: spent

    RemoteEventEntity remote(RemoteEventEntity::Platform);
    for (int i = 0; i < 10; ++i)
        remote.addAttempt();
    EXPECT_TRUE(remote.isValidEvent()); // one try longer than a local event
    remote.addAttempt();
    EXPECT_FALSE(remote.isValidEvent());

    // The limit of 3 does not outlive the next line: setting a type puts the limit back to 10.
    local.setMaxAttempt(3);
    local.setEventType(LocalEventEntity::Delete);
    EXPECT_EQ(local.getMaxAttempt(), 10);
    local.setStatus(true);
    EXPECT_EQ(local.getNumberOfAttempt(), 10); // the flag alone changes
    local.dropEvent();
    EXPECT_TRUE(local.getStatus());
    EXPECT_EQ(local.getNumberOfAttempt(), local.getMaxAttempt());
    local.resetEventAttempt();
    EXPECT_FALSE(local.getStatus());
    EXPECT_EQ(local.getNumberOfAttempt(), 0);
    EXPECT_EQ(local.getMaxAttempt(), 10);

    // Starts from Lock so that the change to Delete can be seen.
    LocalEventEntity raw(LocalEventEntity::Watcher);
    raw.setEventType(LocalEventEntity::Lock);
    raw.setEventType(raweventtype::deleted_local);
    EXPECT_EQ(raw.getEventType(), LocalEventEntity::Delete);
    raw.setEventType(raweventtype::created_remote_file);
    EXPECT_EQ(raw.getEventType(), LocalEventEntity::Delete); // not a local code: unchanged
}

TEST(RemoteEventTarget, CopiesShareTheNodeAndNeverFreeItTwice)
{
    std::weak_ptr<BaseFileInfo> watch;
    {
        RemoteEventEntity event(RemoteEventEntity::Platform);
        auto node = std::make_shared<FileInfoCustom>();
        node->name = "a.txt";
        watch = node;
        event.setTarget(node);
        // Drops the test's own reference. From here the events alone keep the node alive, and
        // watch observes it without holding it.
        node.reset();
        {
            RemoteEventEntity copy(event);
            EXPECT_EQ(copy.getFileTarget()->name, "a.txt");
        }
        EXPECT_FALSE(watch.expired()); // the copy's end left it in place

        RemoteEventEntity holder(event);
        event.setTarget(std::make_shared<FileInfoCustom>());
        EXPECT_FALSE(watch.expired()); // still held by the other copy
        EXPECT_EQ(holder.getFileTarget()->name, "a.txt");
        EXPECT_EQ(event.getFolderTarget(), nullptr);
    }
    EXPECT_TRUE(watch.expired()); // freed by its last holder
}

} // namespace

} // namespace RUVED_UNITY_ID
