// The reworking of one delivery of raw watcher events, case by case, on a
// real folder (what exists on disk decides several rules).
#include "api/apimanager.h"
#include "engine/FolderWatcher.h"
#include "model/folders_manager.h"

#include "tests/support/case_name.h"
#include "tests/support/folder_tree_builders.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <string>
#include <vector>

namespace RUVED_UNITY_ID {

namespace fs = boost::filesystem;
using ruvedtest::TempDir;

namespace {

using T = LocalEventEntity::EventType;
// The fixture registers its local tree under this id, and the watchers and raw events carry it
// too. They have to agree, or the lookup of a folder's id would go to a task that has no tree.
constexpr int task = 7;

// One event as the watcher would receive it. The common default time means that two events of a
// row lie 0 ms apart unless the row sets times itself.
struct raw
{
    T type;
    bool file;
    std::string path; // relative to the task folder
    unsigned long long time = 1000;
};

// One event expected to be sent, with paths relative to the task folder. A row that gives no
// destination asserts that the event has none, because the empty default is compared as well.
struct formatted
{
    T type;
    std::string source;
    std::string dest = "";
};

// The folders and files describe the disk as it is after the reported changes, since formatting
// looks at it then. A rename from a.txt to b.txt therefore lists only b.txt.
struct format_case
{
    std::string name;
    std::vector<std::string> folders; // on disk before formatting
    std::vector<std::string> files;
    std::vector<raw> input;
    std::vector<formatted> expected;
};

// GoogleTest prints a parameter through this operator, so a failing case shows its name and not a
// dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const format_case& c)
{
    return out << c.name;
}

// A folder's Delete and Move become one Move when the parents differ (A/Docs to B/Docs), but a
// Delete, an Add and a listing of the content when the parent stays the same. A Delete followed by
// an Add is merged only within a window: 2999 - 1000 = 1999 ms merges, 3000 - 1000 = 2000 ms does
// not, and an Add at 999 is older than the Delete and stays apart. Expected events are compared in
// order, so listed content has to come after the reported events, folders before files at each
// level.
const std::vector<format_case> cases = {
    {"FileRenamedIsOneMove",
     {},
     {"b.txt"},
     {{T::Delete, true, "a.txt"}, {T::Move, true, "b.txt"}},
     {{T::Move, "a.txt", "b.txt"}}},
    {"EditorSaveIsOneAdd",
     {},
     {"doc.txt"},
     {{T::Move, true, "doc.txt"}, {T::Delete, true, "doc.txt.tmp"}, {T::Move, true, "doc.txt"}},
     {{T::Add, "doc.txt"}}},
    {"TwoFileMovesGiveTheSecondAsAdd",
     {},
     {"x", "y"},
     {{T::Move, true, "x"}, {T::Move, true, "y"}},
     {{T::Add, "y"}}},
    {"LoneFileMoveStillThereIsAdd", {}, {"kept"}, {{T::Move, true, "kept"}}, {{T::Add, "kept"}}},
    {"LoneFileMoveGoneIsDropped", {}, {}, {{T::Move, true, "gone"}}, {}},
    {"FolderCreatedAndNamedInOneDeliveryIsOneAdd",
     {"Photos"},
     {},
     {{T::Add, false, "New"}, {T::Move, false, "Photos"}},
     {{T::Add, "Photos"}}},
    {"FolderMovedToAnotherParentIsOneMove",
     {"B", "B/Docs"},
     {},
     {{T::Delete, false, "A/Docs"}, {T::Move, false, "B/Docs"}},
     {{T::Move, "A/Docs", "B/Docs"}}},
    {"FolderRenamedInPlaceListsItsContentLast",
     {"A", "A/Papers", "A/Papers/sub"},
     {"A/Papers/f1", "A/Papers/sub/f2"},
     {{T::Delete, false, "A/Docs"}, {T::Move, false, "A/Papers"}, {T::Add, true, "other"}},
     {{T::Delete, "A/Docs"},
      {T::Add, "A/Papers"},
      {T::Add, "other"},
      {T::Add, "A/Papers/sub"},
      {T::Add, "A/Papers/f1"},
      {T::Add, "A/Papers/sub/f2"}}},
    {"FolderRenamedInPlaceThenDeletedIsNotBroughtBack",
     {"A"},
     {},
     {{T::Delete, false, "A/Docs"}, {T::Move, false, "A/Papers"}},
     {{T::Delete, "A/Docs"}}},
    {"CaseOnlyFolderRename",
     {"A", "A/docs"},
     {"A/docs/f"},
     {{T::Move, false, "A/Docs"}, {T::Move, false, "A/docs"}},
     {{T::Delete, "A/Docs"}, {T::Add, "A/docs"}, {T::Add, "A/docs/f"}}},
    {"DeleteThenCreateWithin1999msIsMove",
     {"B", "B/Docs"},
     {},
     {{T::Delete, false, "A/Docs", 1000}, {T::Add, false, "B/Docs", 2999}},
     {{T::Move, "A/Docs", "B/Docs"}}},
    {"DeleteThenCreateAfter2000msStaysTwoEvents",
     {"B", "B/Docs"},
     {},
     {{T::Delete, false, "A/Docs", 1000}, {T::Add, false, "B/Docs", 3000}},
     {{T::Delete, "A/Docs"}, {T::Add, "B/Docs"}}},
    {"CreateOlderThanDeleteIsNotMerged",
     {"B", "B/Docs"},
     {},
     {{T::Delete, false, "A/Docs", 1000}, {T::Add, false, "B/Docs", 999}},
     {{T::Delete, "A/Docs"}, {T::Add, "B/Docs"}}},
    {"OnlyOnePairMergedPerDelivery",
     {"B", "B/Docs", "B/Pics"},
     {},
     {{T::Delete, false, "A/Docs"},
      {T::Add, false, "B/Docs"},
      {T::Delete, false, "A/Pics"},
      {T::Add, false, "B/Pics"}},
     {{T::Move, "A/Docs", "B/Docs"}, {T::Delete, "A/Pics"}, {T::Add, "B/Pics"}}},
    {"FolderMovedInWithoutDestinationListsFoldersThenFilesOnce",
     {"In", "In/s1", "In/s2", "In/.hidden"},
     {"In/s1/a", "In/s2/b", "In/c", "In/.hidden/x"},
     {{T::Move, false, "In"}},
     {{T::Add, "In"},
      {T::Add, "In/s1"},
      {T::Add, "In/s2"},
      {T::Add, "In/c"},
      {T::Add, "In/s1/a"},
      {T::Add, "In/s2/b"}}},
    {"EventWithoutPathIsDropped", {}, {}, {{T::Add, true, ""}, {T::Add, true, "kept"}}, {{T::Add, "kept"}}},
};

// Serves the table-driven test and the TEST_F tests alike. Only the TEST_P body may call
// GetParam(), as a TEST_F test has no parameter value.
class WatcherFormatting : public ::testing::TestWithParam<format_case>
{
protected:
    void SetUp() override
    {
        // The folder A/Docs is known to the task's local tree with id 42.
        auto local = ruvedtest::root_with_child(41, "A");
        // Docs goes under A, the child the root was just built with. Neither folder is made on
        // disk here, so an event that carries 41 or 42 can only have got it from this tree.
        ruvedtest::add_folder(local->folders.front(), "Docs", 42);
        folders_manager::get_instance()->add_manager(task, dir.path(), std::move(local), nullptr);
    }
    // The manager registry is process-wide, so the task's entry has to go before the next test
    // registers its own tree under the same id.
    void TearDown() override { folders_manager::get_instance()->remove_manager(task); }

    // "A" renamed "Mine" in place, with "A" one of the account's root folders
    // on the platform or not: the events sent.
    std::vector<LocalEventEntity> renameTopFolder(std::vector<long long> account_roots)
    {
        auto* account = new accountinfos();
        account->roots = std::move(account_roots);
        // The account must be in place before the delivery, because its root folders decide
        // whether the rename stays one Move or is split.
        apimanager::get_instance()->setAccount(account);
        // Only the new name exists, as after a real rename. Docs inside it gives a listing
        // something to find, which is what tells the two outcomes apart.
        fs::create_directories(dir.child("Mine/Docs"));
        std::vector<LocalEventEntity> sent = deliverFolderPair("A", "Mine");
        // Done before returning so that this case's root folders do not reach later tests.
        apimanager::dispose();
        return sent;
    }

    // One delivery of a folder deleted then a folder moved; the events sent.
    std::vector<LocalEventEntity> deliverFolderPair(const std::string& deleted,
                                                    const std::string& moved) const
    {
        std::vector<LocalEventEntity> sent;
        // The sink writes into `sent` by reference. `sent` is declared first and so outlives the
        // watcher. No rescan callback is given, as these tests only look at events.
        FolderWatcher watcher(
            task, [&](const LocalEventEntity& e) { sent.push_back(e); }, nullptr);
        std::vector<std::unique_ptr<LocalEventEntity>> input;
        input.push_back(raw_event(T::Delete, deleted));
        input.push_back(raw_event(T::Move, moved));
        deliver(watcher, std::move(input));
        return sent;
    }

    // One raw watcher event of the task, at a path relative to the folder.
    std::unique_ptr<LocalEventEntity> raw_event(T type, const std::string& relative, bool file = false,
                                                unsigned long long time = 1000) const
    {
        // Built with the same source type the real watcher uses, and with an absolute path, so
        // formatting can check the disk.
        auto e = std::make_unique<LocalEventEntity>(LocalEventEntity::Watcher);
        e->setTaskId(task);
        e->setEventType(type);
        e->setIsFile(file);
        e->setSourcePath(at(relative));
        e->setTime(time);
        return e;
    }
    // Formats and sends one delivery.
    static void deliver(FolderWatcher& watcher, std::vector<std::unique_ptr<LocalEventEntity>> events)
    {
        // Adding only hands the events over; sending formats them and calls the sink before it
        // returns. Callers depend on that and read their results straight after this helper,
        // without waiting.
        watcher.addEvents(std::move(events));
        watcher.sendEvents();
    }

    // An empty path stays empty and does not become the task folder itself. Otherwise the case of
    // an event without a path would test an event on the root.
    std::string at(const std::string& relative) const { return relative.empty() ? "" : dir.child(relative); }
    std::string relative(const std::string& path) const
    {
        // The inverse of at(): with the folder /tmp/d, "/tmp/d/A/Docs" gives "A/Docs". Anything
        // that does not begin with the folder and a slash comes back unchanged, so an empty
        // destination stays empty and a stray path shows up whole in the failure.
        return path.rfind(dir.path() + "/", 0) == 0 ? path.substr(dir.path().size() + 1) : path;
    }

    TempDir dir;
};

TEST_P(WatcherFormatting, Case)
{
    const format_case& c = GetParam();
    // Folders come first because files such as In/s1/a are written into them, and all of it must
    // exist before the delivery, when the disk is consulted.
    for (const auto& folder : c.folders)
        fs::create_directories(dir.child(folder));
    for (const auto& file : c.files)
        ruvedtest::write_file(dir.child(file), "x");

    std::vector<LocalEventEntity> sent;
    FolderWatcher watcher(
        task, [&](const LocalEventEntity& e) { sent.push_back(e); }, nullptr);
    std::vector<std::unique_ptr<LocalEventEntity>> input;
    for (const auto& r : c.input)
        input.push_back(raw_event(r.type, r.path, r.file, r.time));
    deliver(watcher, std::move(input));

    // A fatal check, since the loop below indexes the expected list by the number of sent events.
    // The lambda that lists them runs only when the check fails.
    ASSERT_EQ(c.expected.size(), sent.size()) << [&] {
        std::string all;
        for (const auto& e : sent)
            all += e.toString() + "\n";
        return all;
    }();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i) + ": " + sent[i].toString());
        EXPECT_EQ(c.expected[i].type, sent[i].getEventType());
        EXPECT_EQ(c.expected[i].source, relative(sent[i].getSourcePath()));
        EXPECT_EQ(c.expected[i].dest, relative(sent[i].getDestPath()));
        EXPECT_EQ(task, sent[i].getTaskId());
    }
}

// ValuesIn takes each row as its own test, so one failing row does not hide the others.
INSTANTIATE_TEST_SUITE_P(Cases, WatcherFormatting, ::testing::ValuesIn(cases), ruvedtest::CaseName());

// The parents A and B differ, so the pair is merged into a Move. The id 42 belongs to A/Docs in
// the cached tree; B/Docs is not in that tree, so looking up the new path could not give it.
TEST_F(WatcherFormatting, AFolderMoveCarriesTheIdOfItsOldPlace)
{
    fs::create_directories(dir.child("B/Docs"));
    const std::vector<LocalEventEntity> sent = deliverFolderPair("A/Docs", "B/Docs");
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(42, sent[0].getFolderId());
}

// 41 is the cached id of A, so A counts as one of the account's roots. Its parent does not change,
// which for an ordinary folder would mean Delete and Add.
TEST_F(WatcherFormatting, ASpaceRenamedInPlaceStaysOneMove)
{
    const std::vector<LocalEventEntity> sent = renameTopFolder({41});
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(T::Move, sent[0].getEventType());
    EXPECT_EQ(dir.child("A"), sent[0].getSourcePath());
    EXPECT_EQ(dir.child("Mine"), sent[0].getDestPath());
    EXPECT_EQ(41, sent[0].getFolderId());
}

// The only root is 7, which does not match A's id 41, so the usual split applies: Delete of A, Add
// of Mine, then Add of Mine/Docs from the listing.
TEST_F(WatcherFormatting, AnOrdinaryTopFolderRenamedInPlaceIsDeletedAndMadeAgain)
{
    const std::vector<LocalEventEntity> sent = renameTopFolder({7});
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ(T::Delete, sent[0].getEventType());
    EXPECT_EQ(T::Add, sent[1].getEventType());
    EXPECT_EQ(dir.child("Mine"), sent[1].getSourcePath());
    EXPECT_EQ(dir.child("Mine/Docs"), sent[2].getSourcePath());
}

TEST_F(WatcherFormatting, AFolderCreatedThenNamedInTheNextDelivery)
{
    fs::create_directories(dir.child("New"));
    std::vector<LocalEventEntity> sent;
    // The same watcher takes both deliveries, because the second is understood only through what
    // was remembered from the first.
    FolderWatcher watcher(
        task, [&](const LocalEventEntity& e) { sent.push_back(e); }, nullptr);
    const auto send = [&](std::vector<std::pair<T, std::string>> events) {
        std::vector<std::unique_ptr<LocalEventEntity>> input;
        for (const auto& [type, path] : events)
            input.push_back(raw_event(type, path));
        deliver(watcher, std::move(input));
    };
    send({{T::Add, "New"}});
    EXPECT_EQ(1u, watcher.rememberedCreations());
    // Renamed between the deliveries, so that New is gone and Photos is there when the second one
    // is formatted.
    fs::rename(dir.child("New"), dir.child("Photos"));
    send({{T::Add, "New"}, {T::Move, "Photos"}});
    // One event comes from the first delivery and two from the second. The repeated Add of New is
    // not sent again: New was already announced, so it is taken back with a Delete and Photos is
    // added.
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ(T::Add, sent[0].getEventType());
    EXPECT_EQ(T::Delete, sent[1].getEventType());
    EXPECT_EQ(dir.child("New"), sent[1].getSourcePath());
    EXPECT_EQ(T::Add, sent[2].getEventType());
    EXPECT_EQ(dir.child("Photos"), sent[2].getSourcePath());
    // The remembered creation is used up by the rename, so a later event cannot be paired with it
    // again.
    EXPECT_EQ(0u, watcher.rememberedCreations());
}

} // namespace

} // namespace RUVED_UNITY_ID
