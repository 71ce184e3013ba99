// The watcher on real folders through inotify, ending in what it hands to
// the coordinator.
#include "engine/FolderWatcher.h"
#include "engine/enginelog.h"
#include "model/folders_manager.h"

#include "tests/engine/engine_fixture.h"
#include "tests/support/folder_tree_builders.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace RUVED_UNITY_ID {

namespace fs = boost::filesystem;
namespace flags = platform::fs_event_flags;
using namespace std::chrono_literals;
using ruvedtest::TempDir;
using ruvedtest::write_file;
using T = LocalEventEntity::EventType;

namespace {

// The fixture registers its tree and starts its watchers under this id; task + 1 is used where a
// test needs a task that has no watcher.
constexpr int task = 9;

// What the watcher sends, gathered thread-safely.
class sent_events
{
public:
    // The returned function keeps a pointer to this object, so the object must outlive the watcher
    // that holds it. In these tests the watcher is a local of the test body and this object a
    // fixture member, which is destroyed later.
    local_event_sink sink()
    {
        return [this](const LocalEventEntity& e) {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(e);
            changed_.notify_all();
        };
    }
    // Records requests for a comparison apart from the events, under the same lock and condition,
    // so a test can wait for either.
    folder_rescan rescan()
    {
        return [this](int taskId, const std::string& folder) {
            std::lock_guard<std::mutex> lock(mutex_);
            rescans_.emplace_back(taskId, folder);
            changed_.notify_all();
        };
    }
    // Waits until an event of that path and type came.
    bool wait_for(const std::string& path, T type)
    {
        // The condition is checked before sleeping, so an event that came earlier counts too.
        // After ten seconds the wait gives up with false, and the test fails instead of hanging.
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] {
            // Only the source path is compared: a Move is found under its old name, not its new
            // one.
            return std::any_of(events_.begin(), events_.end(), [&](const LocalEventEntity& e) {
                return e.getSourcePath() == path && e.getEventType() == type;
            });
        });
    }
    // Counts everything sent so far, whatever its path or type, and is satisfied by more than the
    // number asked for. A test that needs an exact count has to check it afterwards.
    bool wait_for_count(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return events_.size() >= count; });
    }
    bool wait_for_rescan()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return !rescans_.empty(); });
    }
    // Events other than those of paths that begin with `skip`.
    std::vector<LocalEventEntity> events(const std::string& skip = "") const
    {
        // A copy is made under the lock, as the watcher may still be sending while the test
        // examines the result.
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<LocalEventEntity> out;
        for (const auto& e : events_)
            if (skip.empty() || e.getSourcePath().rfind(skip, 0) != 0)
                out.push_back(e);
        return out;
    }
    std::vector<std::pair<int, std::string>> rescans() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return rescans_;
    }

private:
    // Mutable because the const readers lock it as well.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<LocalEventEntity> events_;
    std::vector<std::pair<int, std::string>> rescans_;
};

// Runs a real watcher on a temporary folder. The second folder lies outside the watched one, for
// moves in and out.
class FolderWatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Here the cached tree and the disk agree on A/Docs, so a real rename can be matched with
        // the id 42. B is only on disk.
        auto local = ruvedtest::root_with_child(41, "A");
        ruvedtest::add_folder(local->folders.front(), "Docs", 42);
        folders_manager::get_instance()->add_manager(task, root.path(), std::move(local), nullptr);
        fs::create_directories(root.child("A/Docs"));
        fs::create_directories(root.child("B"));
    }
    void TearDown() override
    {
        // A test may have installed an intake that points into `sent`. It is taken out before the
        // fixture's members are destroyed.
        local_event_intake_slot().install(nullptr);
        folders_manager::get_instance()->remove_manager(task);
    }

    std::unique_ptr<FolderWatcher> start()
    {
        // What a test does to the folder before this call is its starting state; what it does
        // afterwards is what the watcher reports. Moving a file's creation across this call
        // changes the expected events.
        auto watcher = std::make_unique<FolderWatcher>(task, sent.sink(), sent.rescan());
        // A non-fatal check, because the fatal form cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(watcher->monitor(QString::fromStdString(root.path())));
        return watcher;
    }
    // Two last changes: the second one's arrival proves that the delivery
    // holding the first, and so every earlier change, was sent whole
    // (content listed for a delivery comes after its reported events).
    // Returns the prefix of their names, to be left out of what is checked.
    std::string settle()
    {
        // The second file is written only after the first has arrived. Written together, the two
        // could share one delivery, and the second would then prove nothing about the rest of it.
        for (const char* name : {"zz-settle-1", "zz-settle-2"}) {
            write_file(root.child(name), "x");
            EXPECT_TRUE(sent.wait_for(root.child(name), T::Add));
        }
        return root.child("zz-settle-");
    }

    TempDir root;
    TempDir outside;
    sent_events sent;
};

// Puts the whole sequence into a failure message, since a wrong count alone does not show which
// event was extra or absent.
std::string describe(const std::vector<LocalEventEntity>& events)
{
    std::string text;
    for (const auto& e : events)
        text += e.toString() + "\n";
    return text;
}

TEST_F(FolderWatcherTest, NewFileGivesOnlyAdds)
{
    auto watcher = start();
    write_file(root.child("new.txt"), "content");
    ASSERT_TRUE(sent.wait_for(root.child("new.txt"), T::Add));
    // settle() is an argument and so finishes before the events are copied. Taking the copy first
    // would miss late events, and a wrong extra event would go unnoticed.
    const auto events = sent.events(settle());
    ASSERT_EQ(1u, events.size()) << describe(events); // created and written: one event
    for (const auto& e : events) {
        EXPECT_EQ(T::Add, e.getEventType()) << describe(events);
        EXPECT_TRUE(e.isFile());
        EXPECT_EQ(LocalEventEntity::Watcher, e.getSrcType());
        EXPECT_EQ(task, e.getTaskId());
    }
}

// a.txt is written before the watcher starts, so its creation is not reported and the rename alone
// must account for the single event.
TEST_F(FolderWatcherTest, FileRenameIsOneMove)
{
    write_file(root.child("a.txt"), "x");
    auto watcher = start();
    fs::rename(root.child("a.txt"), root.child("b.txt"));
    const auto events = sent.events(settle());
    ASSERT_EQ(1u, events.size()) << describe(events);
    EXPECT_EQ(T::Move, events[0].getEventType());
    EXPECT_EQ(root.child("a.txt"), events[0].getSourcePath());
    EXPECT_EQ(root.child("b.txt"), events[0].getDestPath());
}

// Docs changes its parent from A to B, so the two halves of the rename stay one Move, with the id
// looked up under the old path.
TEST_F(FolderWatcherTest, FolderMovedKeepsItsId)
{
    auto watcher = start();
    fs::rename(root.child("A/Docs"), root.child("B/Docs"));
    const auto events = sent.events(settle());
    ASSERT_EQ(1u, events.size()) << describe(events);
    EXPECT_EQ(T::Move, events[0].getEventType());
    EXPECT_EQ(root.child("A/Docs"), events[0].getSourcePath());
    EXPECT_EQ(root.child("B/Docs"), events[0].getDestPath());
    EXPECT_EQ(42, events[0].getFolderId());
}

// The parent stays A, so the rename is split. inotify reports a folder's rename without a word
// about what is inside, so the Add of f.txt has to come from listing the folder, after the two
// events for the folder itself.
TEST_F(FolderWatcherTest, FolderRenamedInPlaceGivesDeleteAddAndItsContent)
{
    write_file(root.child("A/Docs/f.txt"), "x");
    auto watcher = start();
    fs::rename(root.child("A/Docs"), root.child("A/Papers"));
    const auto events = sent.events(settle());
    ASSERT_EQ(3u, events.size()) << describe(events);
    EXPECT_EQ(T::Delete, events[0].getEventType());
    EXPECT_EQ(root.child("A/Docs"), events[0].getSourcePath());
    EXPECT_EQ(T::Add, events[1].getEventType());
    EXPECT_EQ(root.child("A/Papers"), events[1].getSourcePath());
    EXPECT_EQ(root.child("A/Papers/f.txt"), events[2].getSourcePath());
}

// Docs and docs are different names on a case-sensitive file system, so this is handled as a
// rename in place. The folder is empty, which leaves two events where the test with f.txt has
// three.
TEST_F(FolderWatcherTest, CaseOnlyRenameOfAFolder)
{
    auto watcher = start();
    fs::rename(root.child("A/Docs"), root.child("A/docs"));
    const auto events = sent.events(settle());
    ASSERT_EQ(2u, events.size()) << describe(events);
    EXPECT_EQ(T::Delete, events[0].getEventType());
    EXPECT_EQ(T::Add, events[1].getEventType());
    EXPECT_EQ(root.child("A/docs"), events[1].getSourcePath());
}

TEST_F(FolderWatcherTest, TreeMovedInIsAddedWhole)
{
    fs::create_directories(outside.child("tree/sub"));
    write_file(outside.child("tree/sub/f"), "x");
    auto watcher = start();
    // One rename brings in the whole tree, and inotify names only its top. The other two paths are
    // found by listing, and the exact comparison below requires each folder before its content.
    fs::rename(outside.child("tree"), root.child("tree"));
    const auto events = sent.events(settle());
    std::vector<std::string> added;
    for (const auto& e : events) {
        EXPECT_EQ(T::Add, e.getEventType()) << describe(events);
        added.push_back(e.getSourcePath());
    }
    EXPECT_EQ(
        (std::vector<std::string>{root.child("tree"), root.child("tree/sub"), root.child("tree/sub/f")}),
        added);
}

TEST_F(FolderWatcherTest, TreeMovedOutIsOneDelete)
{
    write_file(root.child("A/Docs/f"), "x");
    auto watcher = start();
    fs::rename(root.child("A/Docs"), outside.child("Docs"));
    // An inotify watch stays with the folder itself, not with its path. If the watch were kept
    // after the move, this write outside the root would still be reported and the count would be
    // 2.
    write_file(outside.child("Docs/later"), "x");
    const auto events = sent.events(settle());
    ASSERT_EQ(1u, events.size()) << describe(events);
    EXPECT_EQ(T::Delete, events[0].getEventType());
    EXPECT_EQ(root.child("A/Docs"), events[0].getSourcePath());
}

TEST_F(FolderWatcherTest, LargeFolderMovedInGivesEveryEvent)
{
    fs::create_directories(outside.child("big"));
    // The files are made outside and before the watcher starts, so none has a creation event of
    // its own and all 5000 must come from the listing.
    for (int i = 0; i < 5000; ++i)
        write_file(outside.child("big/f" + std::to_string(i)), "");
    auto watcher = start();
    fs::rename(outside.child("big"), root.child("big"));
    // 5000 files and the folder give 5001. Waiting for the count first gives the large delivery
    // more time than the ten seconds settle() allows.
    ASSERT_TRUE(sent.wait_for_count(5001));
    const auto events = sent.events(settle());
    std::set<std::string> paths;
    for (const auto& e : events)
        paths.insert(e.getSourcePath());
    // The two counts together exclude both faults: fewer than 5001 distinct paths would mean a
    // lost entry, more than 5001 events a repeated one.
    EXPECT_EQ(5001u, events.size());
    EXPECT_EQ(5001u, paths.size());
}

TEST_F(FolderWatcherTest, InjectedWordsFollowTheIgnoreRules)
{
    auto watcher = start();
    // None of these paths exists on disk; the words go straight into the stream. Seven go in and
    // three come out: the .git path, the cache marker, .DS_Store and the change of attributes
    // alone are dropped. The file report.bcd_cache.txt stays, because the marker's ending is not
    // at the end of its name.
    const platform::fs_event_batch batch{
        {root.child(".git/config"), flags::item_modified | flags::item_is_file},
        {root.child("A/.42.bcd_cache"), flags::item_created | flags::item_is_file},
        {root.child("report.bcd_cache.txt"), flags::item_created | flags::item_is_file},
        {root.child("A/.DS_Store"), flags::item_created | flags::item_is_file},
        {root.child("A/attr-only"), flags::item_inode_meta_mod | flags::item_is_file},
        {root.child("gone-folder"), flags::item_modified | flags::item_is_dir},
        {root.child("created-and-renamed"), flags::item_created | flags::item_renamed | flags::item_is_file},
    };
    watcher->stream()->inject(batch);
    // This word is last in the batch, and events are sent in order, so its arrival means the
    // others have been dealt with and settle() is not needed. It is an Add although it was renamed
    // too and nothing is there: creation is looked at first.
    ASSERT_TRUE(sent.wait_for(root.child("created-and-renamed"), T::Add));
    const auto events = sent.events();
    ASSERT_EQ(3u, events.size()) << describe(events);
    EXPECT_EQ(root.child("report.bcd_cache.txt"), events[0].getSourcePath());
    EXPECT_EQ(T::Modify, events[1].getEventType()); // a modified folder
    EXPECT_EQ(T::Add, events[2].getEventType());
}

TEST_F(FolderWatcherTest, LostChangesAskForAComparisonAndAreLogged)
{
    std::vector<std::string> lines;
    std::mutex lines_mutex;
    // The observer can be called from another thread than the test's, hence the lock around the
    // lines.
    enginelog::set_observer([&](const std::string& text, LoggingLevel, guilogging::guilogging) {
        std::lock_guard<std::mutex> lock(lines_mutex);
        lines.push_back(text);
    });
    auto watcher = start();
    // Both flags say that changes were lost, so no single path can be reported; the answer must be
    // a request to compare the whole folder.
    watcher->stream()->inject({{root.path(), flags::must_scan_subdirs | flags::kernel_dropped}});
    ASSERT_TRUE(sent.wait_for_rescan());
    // Removed before the locals it refers to go out of scope. The line therefore has to be logged
    // by the time the rescan is requested, or the check of the count below finds none.
    enginelog::set_observer(nullptr);
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{{task, root.path()}}), sent.rescans());
    std::lock_guard<std::mutex> lock(lines_mutex);
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("[FolderWatcher]"));
    EXPECT_NE(std::string::npos, lines[0].find(root.path()));
}

TEST(ParseEvent, FirstBitInOrderWins)
{
    TempDir dir;
    write_file(dir.child("here"), "x");
    const QString here = QString::fromStdString(dir.child("here"));
    const QString gone = QString::fromStdString(dir.child("gone"));
    // The results are 0 created, 1 removed, 2 renamed, 3 modified and 4 for none of these, tested
    // in that order. Created and renamed together therefore give 0.
    EXPECT_EQ(0, parseEvent(flags::item_created | flags::item_renamed, here));
    // Removed wins over modified, even though the file is there: the disk is not asked for this
    // bit.
    EXPECT_EQ(1, parseEvent(flags::item_removed | flags::item_modified, here));
    EXPECT_EQ(2, parseEvent(flags::item_renamed, here));
    // A rename is reported for the old name as well as the new one. Nothing is left at the old
    // name, so it counts as a removal.
    EXPECT_EQ(1, parseEvent(flags::item_renamed, gone));
    EXPECT_EQ(3, parseEvent(flags::item_modified, here));
    EXPECT_EQ(4,
              parseEvent(flags::item_inode_meta_mod | flags::root_changed | flags::must_scan_subdirs, here));
    // Whether something is there, known from the stream's look.
    EXPECT_EQ(2, parseEvent(flags::item_renamed | flags::item_modified, true));
    EXPECT_EQ(1, parseEvent(flags::item_renamed | flags::item_modified, false));
    // Only the renamed bit depends on whether something is there; created gives 0 and modified
    // gives 3 even when nothing is.
    EXPECT_EQ(0, parseEvent(flags::item_created | flags::item_renamed, false));
    EXPECT_EQ(3, parseEvent(flags::item_modified, false));
}

TEST(CacheMarker, OnlyTheExactLastComponentIsAMarker)
{
    // A marker's name is a dot, digits and the ending, and nothing else. The rejected paths each
    // break one part: no leading dot, a letter among the digits, the marker as a folder above the
    // file, and text after the ending.
    EXPECT_TRUE(isCacheMarkerPath("/t/A/.1234.bcd_cache"));
    EXPECT_FALSE(isCacheMarkerPath("/t/A/1234.bcd_cache"));
    EXPECT_FALSE(isCacheMarkerPath("/t/A/.12a.bcd_cache"));
    EXPECT_FALSE(isCacheMarkerPath("/t/.1234.bcd_cache/file"));
    EXPECT_FALSE(isCacheMarkerPath("/t/notes.bcd_cache.txt"));
}

TEST_F(FolderWatcherTest, ASecondWatcherOfATaskReplacesTheFirst)
{
    LocalEventListener* listener = LocalEventListener::getInstance();
    // Watchers made by the listener are given no sink here, so their events arrive through the
    // installed intake. That has to be in place before the first watcher starts.
    enginetest::useIntake(sent.sink(), sent.rescan());
    ASSERT_TRUE(listener->addWatcher(task, root.path()));
    // A QPointer becomes null when its object is deleted, so the test can look at the first
    // watcher after it was replaced without touching freed memory.
    QPointer<FolderWatcher> first = listener->watcher(task);
    ASSERT_TRUE(first->isRunning());
    ASSERT_TRUE(listener->addWatcher(task, root.path()));
    // The first one was stopped and freed, the second one watches.
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(nullptr, listener->watcher(task));
    EXPECT_TRUE(listener->watcher(task)->isRunning());
    // Waits for two real changes to arrive, which shows that the second watcher delivers and does
    // not merely call itself running.
    settle();
    // A folder that does not exist makes the call fail and leaves no watcher registered for that
    // task.
    EXPECT_FALSE(listener->addWatcher(task + 1, root.child("missing")));
    EXPECT_EQ(nullptr, listener->watcher(task + 1));
    LocalEventListener::dispose();
    EXPECT_EQ(nullptr, LocalEventListener::getInstance()->watcher(task));
    // The check above asked for the instance again and so made a new one, which is disposed of
    // here to leave nothing for later tests.
    LocalEventListener::dispose();
}

} // namespace

TEST_F(FolderWatcherTest, NoFileCreatedInANewFolderIsLost)
{
    auto watcher = start();
    fs::create_directory(root.child("new"));
    // The writes race with the watcher, which can watch the new folder only after hearing of it.
    // Files made before that are found only by listing, later ones are reported, and some may be
    // seen both ways.
    for (int i = 0; i < 5000; ++i)
        write_file(root.child("new/f" + std::to_string(i)), "");
    // f4999 is written last, but its arrival alone does not prove that every earlier file was
    // sent; settle() below covers the rest.
    ASSERT_TRUE(sent.wait_for(root.child("new/f4999"), T::Add));
    const auto events = sent.events(settle());
    std::map<std::string, int> adds;
    for (const auto& e : events) {
        EXPECT_EQ(T::Add, e.getEventType()) << e.toString();
        ++adds[e.getSourcePath()];
    }
    // Every file and the folder, each once, however the writes were split
    // between reads and deliveries.
    EXPECT_EQ(5001u, adds.size());
    EXPECT_EQ(5001u, events.size());
    for (const auto& [path, count] : adds)
        EXPECT_EQ(1, count) << path;
}

TEST_F(FolderWatcherTest, EditorSaveThroughATemporaryNameIsOneAddOfTheFile)
{
    // The file exists before the watcher starts, as when an editor saves over a document. The
    // expected result is still an Add, not a Modify or a Move, and the temporary name must leave
    // no event.
    write_file(root.child("doc.txt"), "old");
    auto watcher = start();
    // Written whole under another name, then renamed over the file.
    write_file(root.child("doc.txt.tmp"), "new");
    fs::rename(root.child("doc.txt.tmp"), root.child("doc.txt"));
    const auto events = sent.events(settle());
    ASSERT_EQ(1u, events.size()) << describe(events);
    EXPECT_EQ(T::Add, events[0].getEventType());
    EXPECT_EQ(root.child("doc.txt"), events[0].getSourcePath());
    EXPECT_TRUE(events[0].isFile());
}

TEST_F(FolderWatcherTest, EntriesTheStreamListedFollowTheListingRules)
{
    // These entries really exist, so if the watcher listed the folders again, plain.txt would
    // appear twice and the exact comparison at the end would fail.
    fs::create_directories(root.child("made/.hidden"));
    write_file(root.child("made/.hidden/kept.txt"), "x");
    write_file(root.child("made/plain.txt"), "x");
    fs::create_directories(root.child(".tools/new"));
    write_file(root.child(".tools/new/f"), "x");
    auto watcher = start(); // only the injected words below are reported
    // Builds an entry as the stream passes it on when it has listed a folder itself: created, plus
    // the given kind, and marked as coming from a listing.
    const auto listed = [](const std::string& path, unsigned word) {
        platform::fs_event event{path, flags::item_created | word};
        event.listed = true;
        return event;
    };
    platform::fs_event made{root.child("made"), flags::item_created | flags::item_is_dir};
    // Tells the watcher that the folder's entries follow in the same batch and need no listing of
    // its own.
    made.content_listed = true;
    platform::fs_event hiddenNew{root.child(".tools/new"), flags::item_created | flags::item_is_dir};
    hiddenNew.content_listed = true;
    // Only an entry's own name counts in a listing (the file inside the
    // hidden folder stays); nothing listed below an ignored folder is kept;
    // the watcher does not list the folders again.
    watcher->stream()->inject({made,
                               listed(root.child("made/.hidden"), flags::item_is_dir),
                               listed(root.child("made/.hidden/kept.txt"), flags::item_is_file),
                               listed(root.child("made/.7.bcd_cache"), flags::item_is_file),
                               listed(root.child("made/plain.txt"), flags::item_is_file),
                               hiddenNew,
                               listed(root.child(".tools/new/f"), flags::item_is_file),
                               {root.child("last"), flags::item_created | flags::item_is_file}});
    ASSERT_TRUE(sent.wait_for(root.child("last"), T::Add));
    std::vector<std::string> paths;
    for (const auto& e : sent.events())
        paths.push_back(e.getSourcePath());
    // Four of the eight words remain. The folder .hidden and the marker .7.bcd_cache go because of
    // their own names, while .tools/new goes with the file listed below it. The order is that of
    // the batch.
    EXPECT_EQ((std::vector<std::string>{root.child("made"), root.child("made/.hidden/kept.txt"),
                                        root.child("made/plain.txt"), root.child("last")}),
              paths);
}

} // namespace RUVED_UNITY_ID
