// The event canceler on a real task folder: moves put back with the watcher
// running, deleted items re-created from the platform in order, created
// items sent to the Trash, and the refusals and failures that are traced.
#include "engine/EventCanceler.h"
#include "engine/EventFilter.h"
#include "engine/FolderWatcher.h"
#include "tests/engine/filter_fixture.h"
#include "tests/support/case_name.h"

namespace RUVED_UNITY_ID {

using namespace filtertest;
using E = RemoteEventEntity;

namespace {

// Events reach these tests in two ways: from the running watcher through watch() and
// wait_for_local(), or built by hand with local(). Either way, cancel() is then judged by the
// disk, the coordinator's queues and the log.
class Canceler : public FilterTest
{
protected:
    void TearDown() override
    {
        // The listener goes first, while the coordinator its intake points to is still there. In
        // the other order, a late report could land in a queue the base fixture has already
        // emptied.
        LocalEventListener::dispose();
        FilterTest::TearDown();
    }

    // The real watcher on the task folder, feeding the process-wide coordinator.
    void watch()
    {
        LocalEventListener* listener = LocalEventListener::getInstance();
        EventManager* target = coordinator;
        enginetest::useIntake([target](const L& e) { target->addLocalEvent(e); });
        // A failed ASSERT here ends only watch(), not the calling test, which goes on and then
        // fails when it finds no event.
        ASSERT_TRUE(listener->addWatcher(task, base));
    }

    // The first queued local event of that type and source path.
    local_ptr wait_for_local(L::EventType type, const std::string& path)
    {
        // Stays null when the wait runs out, so callers must assert the result before they
        // dereference it.
        local_ptr found;
        eventually([&] {
            for (const local_ptr& e : coordinator->localEvents())
                if (e->getEventType() == type && e->getSourcePath() == path) {
                    found = e;
                    return true;
                }
            return false;
        });
        return found;
    }

    V queued_local() const
    {
        V out;
        for (const local_ptr& e : coordinator->localEvents())
            out.push_back(std::to_string(e->getEventType()) + ":" + e->getSourcePath());
        return out;
    }

    // Compares source paths only. Moving y.txt back to x.txt is itself a move whose source is
    // y.txt, so ask with the destination of the refused move.
    bool has_counter_for(const std::string& path) const
    {
        for (const local_ptr& e : coordinator->counterEvents())
            if (e->getSourcePath() == path)
                return true;
        return false;
    }
};

// Full round trip: the user's move x to y is refused, cancel() moves y back to x and registers a
// counter event, and the watcher's report of that second move has to be absorbed by it.
TEST_F(Canceler, RefusedRenameIsPutBackAndItsEchoDropped)
{
    ruvedtest::write_file(at("filesonly/x.txt"), "mine");
    watch();
    fs::rename(at("filesonly/x.txt"), at("filesonly/y.txt"));
    const local_ptr rename = wait_for_local(L::Move, at("filesonly/x.txt"));
    ASSERT_TRUE(rename) << ::testing::PrintToString(queued_local());
    ASSERT_EQ(at("filesonly/y.txt"), rename->getDestPath());

    // The filter's answer is the precondition of cancel(): Cancel is the verdict that asks for the
    // change to be undone.
    ASSERT_EQ(EventFilter::Cancel, EventFilter::filterLocalEvent(rename));
    EXPECT_TRUE(EventCanceler::cancel(rename));
    EXPECT_EQ("mine", ruvedtest::read_file(at("filesonly/x.txt")));
    EXPECT_FALSE(fs::exists(at("filesonly/y.txt")));
    EXPECT_TRUE(logged("[EVENT] Cancellation [local move] of [" + at("filesonly/x.txt") + "] -> [" +
                       at("filesonly/y.txt") + "], counter [local move] raised"));

    // A later change of the user's comes through; the move back does not.
    ruvedtest::write_file(at("full/later.txt"), "x");
    // The later file is a marker. Without waiting for it, the checks below could pass merely
    // because the report of the move back had not arrived yet.
    ASSERT_TRUE(wait_for_local(L::Add, at("full/later.txt"))) << ::testing::PrintToString(queued_local());
    for (const local_ptr& e : coordinator->localEvents())
        EXPECT_NE(at("filesonly/y.txt"), e->getSourcePath()) << e->toString();
    // The counter must be used up by the one report it was raised for. A leftover could swallow a
    // real move of the same path later on.
    EXPECT_FALSE(has_counter_for(at("filesonly/y.txt")));
}

TEST_F(Canceler, RefusedFolderDeletionQueuesTheRecreationsDepthFirst)
{
    watch();
    fs::remove_all(at("partial"));
    const local_ptr deletion = wait_for_local(L::Delete, at("partial"));
    ASSERT_TRUE(deletion) << ::testing::PrintToString(queued_local());
    // The folder is gone from the disk, so the test states the kind by hand; the expected result
    // is the re-creation of a folder and its content.
    deletion->setIsFile(false);

    ASSERT_EQ(EventFilter::Cancel, EventFilter::filterLocalEvent(deletion));
    EXPECT_TRUE(EventCanceler::cancel(deletion));
    // Entries read type:id:parent, with 6 for a folder creation and 3 for a file creation. Folder
    // 20 comes first, then its files 201 and 202, then subfolder 21 and its file 211, so each
    // parent is created before what it holds.
    EXPECT_EQ((V{"6:20:-1", "3:201:20", "3:202:20", "6:21:20", "3:211:21"}), queued_remote());
    for (const remote_ptr& e : coordinator->remoteEvents()) {
        EXPECT_EQ(0, e->getEventId());
        EXPECT_EQ(E::Generated, e->getSource());
        // Only the file creations ask for a version check; the two folder creations must not carry
        // the flag.
        EXPECT_EQ(e->getEventType() == E::AddFile, e->mustCheckVersion());
    }
    EXPECT_TRUE(logged("[EVENT] Canceled [local deletion] of [" + at("partial") +
                       "], [remote folder creation] raised with folder_id=20 parent_id=-1"));
}

TEST_F(Canceler, RefusedFileDeletionQueuesOneFileCreation)
{
    fs::remove(at("partial/p.txt"));
    const local_ptr deletion = local(L::Delete, at("partial/p.txt"));
    ASSERT_EQ(EventFilter::Cancel, EventFilter::filterLocalEvent(deletion));
    EXPECT_TRUE(EventCanceler::cancel(deletion));
    EXPECT_EQ((V{"3:201:20"}), queued_remote());
    EXPECT_TRUE(coordinator->remoteEvents().front()->mustCheckVersion());
    EXPECT_TRUE(logged("[EVENT] Canceled [local deletion] of [" + at("partial/p.txt") +
                       "], [remote file creation] raised with file_id=201 parent_id=20"));
}

// With no stored id for the path there is nothing to build a creation from, so cancel() returns
// false instead of queueing an incomplete event.
TEST_F(Canceler, DeletionOfAnUnstoredFileIsTracedAndQueuesNothing)
{
    EXPECT_FALSE(EventCanceler::cancel(local(L::Delete, at("full/ghost.txt"))));
    EXPECT_TRUE(queued_remote().empty());
    EXPECT_TRUE(logged("[EVENT] Cancellation [local deletion] of [" + at("full/ghost.txt") +
                       "] failed, path NOT FOUND in database"));
}

// The log line still names folder_id=20, so the path is resolved to its id even now. What fails is
// loading the folder itself, and no partial list of re-creations may be queued.
TEST_F(Canceler, DeletionOfAFolderTheCacheCannotLoadIsTracedAndReported)
{
    make_cache_unreadable();
    EXPECT_FALSE(EventCanceler::cancel(local(L::Delete, at("partial"), "", false)));
    restore_cache();
    EXPECT_TRUE(queued_remote().empty());
    EXPECT_TRUE(logged("[EVENT] Cancellation [local deletion] of [" + at("partial") +
                       "] failed, folder_id=20 NOT FOUND in database"));
}

// No filter is asked here: cancel() acts on the event type alone. A folder is moved to the Trash
// whole, with its content.
TEST_F(Canceler, CreatedItemsGoToTheTrash)
{
    ruvedtest::write_file(at("full/created.txt"), "new");
    fs::create_directories(at("full/made/inner"));
    ruvedtest::write_file(at("full/made/inner/f"), "x");

    EXPECT_TRUE(EventCanceler::cancel(local(L::Add, at("full/created.txt"))));
    EXPECT_TRUE(EventCanceler::cancel(local(L::Add, at("full/made"), "", false)));

    EXPECT_FALSE(fs::exists(at("full/created.txt")));
    EXPECT_FALSE(fs::exists(at("full/made")));
    const std::string trash = home.data() + "/Trash";
    EXPECT_EQ("new", ruvedtest::read_file(trash + "/files/created.txt"));
    EXPECT_TRUE(fs::exists(trash + "/files/made/inner/f"));
    // In the desktop Trash layout, files/ holds the item and info/ a .trashinfo record, whose Path
    // entry tells where the item can be restored to.
    EXPECT_NE(
        std::string::npos,
        ruvedtest::read_file(trash + "/info/created.txt.trashinfo").find("Path=" + at("full/created.txt")));
    EXPECT_TRUE(fs::exists(trash + "/info/made.trashinfo"));
    EXPECT_TRUE(
        logged("[EVENT] Canceled [local creation] of [" + at("full/created.txt") + "], file deleted"));
    EXPECT_TRUE(logged("[EVENT] Canceled [local creation] of [" + at("full/made") + "], folder deleted"));
}

// The old name is taken again before the move is undone. Neither file may be lost: "newer" stays
// in place and the moved file keeps its content under the new name.
TEST_F(Canceler, MoveBackOntoATakenPathFailsAndWithdrawsTheCounter)
{
    fs::rename(at("full/a.txt"), at("full/moved.txt"));
    ruvedtest::write_file(at("full/a.txt"), "newer");
    EXPECT_FALSE(EventCanceler::cancel(local(L::Move, at("full/a.txt"), at("full/moved.txt"))));
    EXPECT_EQ("newer", ruvedtest::read_file(at("full/a.txt")));
    EXPECT_EQ("a.txt", ruvedtest::read_file(at("full/moved.txt")));
    // The counter has to be withdrawn after the failure, because no move back will be reported to
    // use it up.
    EXPECT_FALSE(has_counter_for(at("full/moved.txt")));
    EXPECT_TRUE(logged("[EVENT] Cancellation [local move] of [" + at("full/a.txt") + "] -> [" +
                       at("full/moved.txt") + "] failed, COULD NOT move it back"));
}

// Unlike in the first test no watcher runs, so nothing consumes the counter event and it can still
// be seen after the move back.
TEST_F(Canceler, FolderMoveIsPutBack)
{
    fs::rename(at("partial"), at("partial2/partial"));
    const local_ptr move = local(L::Move, at("partial"), at("partial2/partial"), false);
    ASSERT_EQ(EventFilter::Cancel, EventFilter::filterLocalEvent(move));
    EXPECT_TRUE(EventCanceler::cancel(move));
    EXPECT_TRUE(fs::exists(at("partial/psub/r.txt")));
    EXPECT_FALSE(fs::exists(at("partial2/partial")));
    EXPECT_TRUE(has_counter_for(at("partial2/partial"))); // waits for the watcher's report
}

TEST_F(Canceler, NothingOutsideTheTaskFolderOrThroughALinkIsTouched)
{
    const std::string outside = home.root() + "/outside";
    fs::create_directories(outside);
    ruvedtest::write_file(outside + "/kept.txt", "kept");
    fs::create_symlink(outside, at("full/link"));

    // As text this path lies in the task folder, but it passes through a link that leads out of
    // it. The next path leaves through "..", so comparing prefixes would not be enough.
    EXPECT_FALSE(EventCanceler::cancel(local(L::Add, at("full/link/kept.txt"))));
    EXPECT_FALSE(EventCanceler::cancel(local(L::Add, base + "/../outside/kept.txt")));
    EXPECT_FALSE(EventCanceler::cancel(local(L::Add, outside + "/kept.txt")));
    // Undoing this move would write to outside/back.txt. The next one has the opposite direction:
    // undoing it would take kept.txt out of the linked folder.
    EXPECT_FALSE(EventCanceler::cancel(local(L::Move, outside + "/back.txt", at("full/a.txt"))));
    EXPECT_FALSE(EventCanceler::cancel(local(L::Move, at("full/a2.txt"), at("full/link/kept.txt"))));
    EXPECT_EQ("kept", ruvedtest::read_file(outside + "/kept.txt"));
    EXPECT_FALSE(fs::exists(outside + "/back.txt"));
    EXPECT_TRUE(fs::exists(at("full/a.txt")));
    EXPECT_FALSE(has_counter_for(at("full/a.txt")));
    EXPECT_FALSE(has_counter_for(at("full/link/kept.txt")));
    // Five refused calls, one trace line each.
    EXPECT_EQ(5u, lines_with("[EVENT] Refused to touch [").size());
    // The link itself is an item of the task folder.
    EXPECT_TRUE(EventCanceler::cancel(local(L::Add, at("full/link"))));
    EXPECT_FALSE(fs::exists(at("full/link")));
    // Removing the link must not follow it: the file it leads to is still there.
    EXPECT_EQ("kept", ruvedtest::read_file(outside + "/kept.txt"));
}

struct IgnoredCase
{
    std::string name;
    // An int, so that a row can hold 42, a value meant to match none of the known event types.
    int type;
    std::string word;
};

// GoogleTest finds this by argument type and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const IgnoredCase& c, std::ostream* out)
{
    *out << c.name;
}

class CancelerIgnores : public Canceler, public ::testing::WithParamInterface<IgnoredCase>
{
};

// The file is edited first, so an attempt to restore the earlier content would show. These types
// count as canceled, with true returned, though nothing is undone or queued.
TEST_P(CancelerIgnores, LeavesTheDiskAsItIs)
{
    const IgnoredCase& c = GetParam();
    ruvedtest::write_file(at("partial/p.txt"), "edited");
    const local_ptr event = local(L::Modify, at("partial/p.txt"));
    event->setEventType(static_cast<L::EventType>(c.type));
    EXPECT_TRUE(EventCanceler::cancel(event));
    EXPECT_EQ("edited", ruvedtest::read_file(at("partial/p.txt")));
    EXPECT_TRUE(queued_remote().empty());
    EXPECT_EQ(
        1u, lines_with("[EVENT] Canceled [" + c.word + "] for [" + at("partial/p.txt") + "] ignored").size());
}

// The words are matched against the log letter for letter, "unkown" included, so a change of
// wording has to be made on both sides.
const IgnoredCase ignoredCases[] = {
    {"Modify", L::Modify, "local edit"},
    {"Lock", L::Lock, "local lock"},
    {"Unlock", L::Unlock, "local unlock"},
    {"IgnoredCreation", L::IgnoreAdd, "local ignored creation"},
    {"IgnoredDeletion", L::IgnoreDelete, "local ignored deletion"},
    {"ForcedCreation", L::ForceAdd, "local forced creation"},
    {"UnknownEvent", L::Unknown, "local unkown event"},
    {"UndefinedValue", 42, "local undefined event"},
};

INSTANTIATE_TEST_SUITE_P(Types, CancelerIgnores, ::testing::ValuesIn(ignoredCases), ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
