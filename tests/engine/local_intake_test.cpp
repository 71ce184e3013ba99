// The doors of the local queues, counter events and cache markers, on a
// coordinator with the real databases; the last tests run the watcher on a
// real folder into the coordinator.
#include "engine/FolderWatcher.h"
#include "model/folders_manager.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/case_name.h"

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <functional>
#include <map>
#include <ostream>
#include <sys/stat.h>
#include <thread>

namespace RUVED_UNITY_ID {

namespace fs = boost::filesystem;
using namespace enginetest;
using L = LocalEventEntity;

namespace {

constexpr int task = 1;

class LocalIntake : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        base = home.home() + "/task1";
        fs::create_directories(base + "/F");
        // The task's local tree knows the folder F with id 1234.
        folders_manager::get_instance()->add_manager(task, base, ruvedtest::root_with_child(1234, "F"),
                                                     nullptr);
        make_manager();
    }
    void TearDown() override
    {
        LocalEventListener::dispose();
        folders_manager::get_instance()->remove_manager(task);
        EngineTest::TearDown();
    }

    static L local(L::EventType type, const std::string& path, L::Src src = L::Watcher, bool file = true)
    {
        L e(src);
        e.setTaskId(task);
        e.setEventType(type);
        e.setSourcePath(path);
        e.setIsFile(file);
        return e;
    }
    static local_ptr shared(L::EventType type, const std::string& path)
    {
        return local_ptr(new L(local(type, path)));
    }
    std::vector<std::string> queued() const
    {
        std::vector<std::string> out;
        for (const local_ptr& e : manager->localEvents())
            out.push_back(std::to_string(e->getEventType()) + ":" + e->getSourcePath());
        return out;
    }
    void advance(qint64 ms) { clock->set(clock->now().addMSecs(ms)); }

    std::string base;
};

using V = std::vector<std::string>;

TEST_F(LocalIntake, ACounterEventSwallowsOneEchoOnly)
{
    manager->addCounterEvent(local(L::Add, "/t/a.txt", L::Counter));
    manager->addCounterEvent(local(L::Add, "/t/a.txt", L::Counter)); // recorded once
    manager->addLocalEvent(local(L::Add, "/t/a.txt"));
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(manager->counterEvents().isEmpty());
    manager->addLocalEvent(local(L::Add, "/t/a.txt"));
    EXPECT_EQ((V{"0:/t/a.txt"}), queued());
}

// A download over a conflict: the disk's version set aside (its removal
// announced; the watcher reports the setting aside as a move, which leaves
// that announcement standing), then the platform's version written there.
// Once the client has put a file at the path, a deletion there is the user's.
TEST_F(LocalIntake, AFileTheClientPutWhereItAnnouncedARemovalEndsThatAnnouncement)
{
    const std::string path = base + "/F/report.txt";
    manager->addCounterEvent(local(L::Add, path, L::Counter));
    manager->addCounterEvent(local(L::Delete, path, L::Counter));
    ruvedtest::write_file(path, "the platform's version");
    manager->recordOwnWrite(path);
    manager->addLocalEvent(local(L::Add, path));
    ASSERT_TRUE(queued().empty()) << "the write's own echo";

    fs::remove(path);
    manager->addLocalEvent(local(L::Delete, path));

    EXPECT_EQ((V{"2:" + path}), queued());
}

// What the disk holds when the watcher's event for an announced change
// comes decides whether it is that change's echo.
struct echo_case
{
    std::string name;
    L::EventType type;
    bool folder;
    // The client's change (announced just before), then what happened
    // there before the watcher's event came; paths below the task.
    std::function<void(const std::string& path)> client;
    bool recorded; // the client recorded what it made
    std::function<void(const std::string& path)> then;
    bool swallowed;
};

std::ostream& operator<<(std::ostream& out, const echo_case& c)
{
    return out << c.name;
}

class AnnouncedEcho : public LocalIntake, public ::testing::WithParamInterface<echo_case>
{
};

TEST_P(AnnouncedEcho, IsSwallowedOnlyWhileTheDiskShowsTheClientsChange)
{
    const echo_case& c = GetParam();
    const std::string path = base + "/F/item";
    manager->addCounterEvent(local(c.type, path, L::Counter, !c.folder));
    c.client(path);
    if (c.recorded)
        manager->recordOwnWrite(path);
    c.then(path);
    manager->addLocalEvent(local(c.type, path, L::Watcher, !c.folder));
    EXPECT_EQ(c.swallowed, queued().empty());
    EXPECT_TRUE(manager->counterEvents().isEmpty()) << "used up or dropped";
    // Whatever came, the next change of the path is the user's.
    manager->addLocalEvent(local(c.type, path, L::Watcher, !c.folder));
    EXPECT_EQ(c.swallowed ? 1u : 2u, queued().size());
}

const auto makeFolder = [](const std::string& path) { fs::create_directory(path); };
const auto removeAll = [](const std::string& path) { fs::remove_all(path); };
const auto nothing = [](const std::string&) {};
const auto madeAgain = [](const std::string& path) {
    fs::remove_all(path);
    fs::create_directory(path);
};

INSTANTIATE_TEST_SUITE_P(
    Disk, AnnouncedEcho,
    ::testing::Values(
        echo_case{"FolderTheClientMade", L::Add, true, makeFolder, true, nothing, true},
        echo_case{"FolderTheClientMadeNotRecorded", L::Add, true, makeFolder, false, nothing, true},
        echo_case{"FolderTheUserMadeAgain", L::Add, true, makeFolder, true, madeAgain, false},
        echo_case{"FolderTheUserDeletedAlready", L::Add, true, makeFolder, false, removeAll, false},
        echo_case{"RemovalOfTheClient", L::Delete, true, removeAll, false, nothing, true},
        echo_case{"RemovalWhereTheUserMadeAFolderAgain", L::Delete, true, removeAll, false, makeFolder,
                  false},
        echo_case{"RemovalWhereTheUserWroteAFile", L::Delete, false, removeAll, false,
                  [](const std::string& path) { ruvedtest::write_file(path, "mine"); }, false}),
    ruvedtest::CaseName());

// The watcher reported the client's move of a folder to another parent as a
// move: the removal announced at the old place has had its echo, and the
// user's folder made and deleted there is sent on.
TEST_F(LocalIntake, AMoveEchoEndsTheRemovalAnnouncedAtItsSource)
{
    const std::string from = base + "/F/Trip";
    const std::string to = base + "/Trip";
    fs::create_directory(from);
    manager->addCounterEvent(local(L::Delete, from, L::Counter, false));
    manager->addCounterEvent(local(L::Add, to, L::Counter, false));
    fs::rename(from, to);
    manager->recordOwnWrite(to);
    L moved = local(L::Move, from, L::Watcher, false);
    moved.setDestPath(to);
    manager->addLocalEvent(moved);

    fs::create_directory(from);
    manager->addLocalEvent(local(L::Add, from, L::Watcher, false));
    fs::remove(from);
    manager->addLocalEvent(local(L::Delete, from, L::Watcher, false));

    EXPECT_EQ((V{"3:" + from, "0:" + from, "2:" + from}), queued());
    // The moved folder's own report at its new place is still its echo.
    manager->addLocalEvent(local(L::Add, to, L::Watcher, false));
    EXPECT_EQ(3u, queued().size());
}

TEST_F(LocalIntake, CounterPathsAreNormalisedWhenRecordedAndWhenWithdrawn)
{
    manager->addCounterEvent(local(L::Delete, "/t//b\\c", L::Counter));
    ASSERT_EQ(1, manager->counterEvents().size());
    manager->addLocalEvent(local(L::Add, "/t/b/c")); // another type
    manager->addLocalEvent(local(L::Delete, "/t/b/c"));
    EXPECT_EQ((V{"0:/t/b/c"}), queued());
    // A failed action withdraws its announcement with the path it gave; the
    // user's own later change of that path is then not swallowed.
    manager->addCounterEvent(local(L::Delete, "/t//b\\c", L::Counter));
    manager->removeCounterEvent(local(L::Delete, "/t//b\\c", L::Counter));
    EXPECT_TRUE(manager->counterEvents().isEmpty());
    manager->addLocalEvent(local(L::Delete, "/t/b/c"));
    EXPECT_EQ((V{"0:/t/b/c", "2:/t/b/c"}), queued());
    manager->addCounterEvent(local(L::Add, "/t//d", L::Counter));
    EXPECT_TRUE(manager->removeCounterEvent(task, "/t//d", L::Add));
    manager->addCounterEvent(local(L::Delete, "/t/x", L::Counter));
    manager->removeCounterEvent(local(L::Delete, "/t/x", L::Counter));
    EXPECT_TRUE(manager->counterEvents().isEmpty());
}

// The client announced a change the disk then refused: what the
// announcement swallowed meanwhile was the user's own change, taken in again.
TEST_F(LocalIntake, AWithdrawnAnnouncementGivesBackTheEventItSwallowed)
{
    manager->addCounterEvent(local(L::Delete, "/t/notes.txt", L::Counter));
    manager->addLocalEvent(local(L::Delete, "/t/notes.txt"));
    ASSERT_TRUE(queued().empty());
    manager->withdrawCounterEvent(local(L::Delete, "/t//notes.txt", L::Counter));
    EXPECT_EQ((V{"2:/t/notes.txt"}), queued());
    EXPECT_TRUE(logged("[LclE] Evenement rendu, le changement annonce n'a pas eu lieu, type=del_elem"));
    // Given back once.
    manager->withdrawCounterEvent(local(L::Delete, "/t/notes.txt", L::Counter));
    EXPECT_EQ(1u, queued().size());
}

TEST_F(LocalIntake, AWithdrawnAnnouncementThatSwallowedNothingOnlyGoes)
{
    manager->addCounterEvent(local(L::Delete, "/t/notes.txt", L::Counter));
    manager->withdrawCounterEvent(local(L::Delete, "/t/notes.txt", L::Counter));
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(manager->counterEvents().isEmpty());
    manager->addLocalEvent(local(L::Delete, "/t/notes.txt"));
    EXPECT_EQ((V{"2:/t/notes.txt"}), queued()) << "not swallowed any more";
    // An event swallowed longer ago than an announcement lives is not given back.
    manager->addCounterEvent(local(L::Add, "/t/old.txt", L::Counter));
    manager->addLocalEvent(local(L::Add, "/t/old.txt"));
    advance(EventManager::COUNTER_EVENT_LIFETIME_MS + 1);
    manager->addLocalEvent(local(L::Add, "/t/other.txt")); // a look at the announcements
    manager->withdrawCounterEvent(local(L::Add, "/t/old.txt", L::Counter));
    EXPECT_EQ((V{"2:/t/notes.txt", "0:/t/other.txt"}), queued());
}

// Swallowed events leave one by one as each outlives an announcement, the
// younger ones staying within reach of a withdrawal.
TEST_F(LocalIntake, SwallowedEventsExpireOldestFirst)
{
    manager->addCounterEvent(local(L::Add, "/t/first.txt", L::Counter));
    manager->addLocalEvent(local(L::Add, "/t/first.txt"));
    advance(EventManager::COUNTER_EVENT_LIFETIME_MS / 2);
    manager->addCounterEvent(local(L::Add, "/t/second.txt", L::Counter));
    manager->addLocalEvent(local(L::Add, "/t/second.txt"));
    ASSERT_TRUE(queued().empty());
    advance(EventManager::COUNTER_EVENT_LIFETIME_MS / 2 + 1);
    manager->addLocalEvent(local(L::Add, "/t/look.txt")); // a look at the announcements
    manager->withdrawCounterEvent(local(L::Add, "/t/first.txt", L::Counter));
    manager->withdrawCounterEvent(local(L::Add, "/t/second.txt", L::Counter));
    EXPECT_EQ((V{"0:/t/look.txt", "0:/t/second.txt"}), queued());
}

TEST_F(LocalIntake, AnUnmatchedCounterEventExpires)
{
    manager->addCounterEvent(local(L::Add, "/t/late", L::Counter));
    advance(EventManager::COUNTER_EVENT_LIFETIME_MS - 1);
    manager->addLocalEvent(local(L::Add, "/t/late"));
    EXPECT_TRUE(queued().empty()); // still within its life
    manager->addCounterEvent(local(L::Add, "/t/late", L::Counter));
    advance(EventManager::COUNTER_EVENT_LIFETIME_MS + 1);
    manager->addLocalEvent(local(L::Add, "/t/late"));
    EXPECT_EQ((V{"0:/t/late"}), queued());
    EXPECT_TRUE(manager->counterEvents().isEmpty());
}

TEST_F(LocalIntake, AnnouncementsAreGivenOutAsCopiesARenewalLeavesAlone)
{
    manager->addCounterEvent(local(L::Add, "/t/again", L::Counter));
    const QList<local_ptr> first = manager->counterEvents();
    ASSERT_EQ(1, first.size());
    const unsigned long long announced = first.front()->getTime();
    advance(1000);
    // Announced again by a transfer thread while the first look is read.
    std::thread renewer([this] { manager->addCounterEvent(local(L::Add, "/t/again", L::Counter)); });
    const unsigned long long read_meanwhile = first.front()->getTime();
    renewer.join();
    EXPECT_EQ(read_meanwhile, announced);
    EXPECT_EQ(first.front()->getTime(), announced);
    const QList<local_ptr> renewed = manager->counterEvents();
    ASSERT_EQ(1, renewed.size());
    EXPECT_EQ(renewed.front()->getTime(), announced + 1000);
}

TEST_F(LocalIntake, MarkersAreRepairedNeverQueued)
{
    const std::string marker = base + "/F/.1234.bcd_cache";
    manager->addLocalEvent(local(L::Delete, marker));
    EXPECT_TRUE(fs::exists(marker)); // brought back
    const std::string stranger = base + "/F/.99.bcd_cache";
    ruvedtest::write_file(stranger, "");
    manager->addLocalEventList(QList<L>{local(L::Add, stranger)});
    EXPECT_FALSE(fs::exists(stranger)); // came from another folder
    manager->addLocalEventList(QList<local_ptr>{shared(L::Delete, stranger)});
    EXPECT_FALSE(fs::exists(stranger)); // the engine removed it: not brought back
    manager->addLocalEvent(local(L::Add, marker));
    EXPECT_TRUE(fs::exists(marker)); // its own folder's id
    // A user's file that only holds the marker's text is an ordinary file.
    manager->addLocalEvent(local(L::Add, base + "/F/notes.bcd_cache.txt"));
    EXPECT_EQ((V{"0:" + base + "/F/notes.bcd_cache.txt"}), queued());
}

TEST_F(LocalIntake, WhereEachDoorPutsItsEvents)
{
    manager->addLocalEvent(local(L::Add, "X"));
    manager->addLocalEventList(
        QList<local_ptr>{shared(L::Move, "A"), shared(L::Add, "B"), shared(L::Move, "C")});
    EXPECT_EQ((V{"3:C", "3:A", "0:X", "0:B"}), queued());
    manager->addPriorityLocalEvent(local(L::Delete, "P1"));
    manager->addPriorityLocalEvent(local(L::Delete, "P2"));
    EXPECT_EQ((V{"2:P2", "2:P1", "3:C", "3:A", "0:X", "0:B"}), queued());
}

TEST_F(LocalIntake, ProcessedEventsAreNotQueuedButStillConsumeACounter)
{
    manager->addCounterEvent(local(L::Add, "/t/p", L::Counter));
    L processed = local(L::Add, "/t/p");
    processed.setStatus(true);
    manager->addLocalEventList(QList<L>{processed, local(L::Add, "/t/q")});
    EXPECT_TRUE(manager->counterEvents().isEmpty());
    local_ptr done = shared(L::Add, "/t/r");
    done->setStatus(true);
    manager->addLocalEventList(QList<local_ptr>{done, local_ptr()});
    EXPECT_EQ((V{"0:/t/q"}), queued());
}

TEST_F(LocalIntake, StoppingClosesTheDoorsThatHonourIt)
{
    manager->setStopping(true);
    manager->addLocalEvent(local(L::Add, "a"));
    manager->addLocalEventList(QList<L>{local(L::Add, "b")});
    manager->addLocalEventList(QList<local_ptr>{shared(L::Add, "c")});
    manager->addPriorityLocalEvent(local(L::Add, "d"));
    manager->addEventToLocalList(shared(L::Add, "e"));
    EXPECT_EQ((V{"0:e"}), queued());
}

TEST_F(LocalIntake, FileAddedCacheReadsBackslashesAsSlashes)
{
    manager->addPathToFileAddedCache(std::string("C:\\t\\f"));
    EXPECT_TRUE(manager->checkPathHasAddFile(QString("C:/t/f")));
    EXPECT_TRUE(manager->checkPathHasAddFile(std::string("C:\\t\\f")));
    EXPECT_FALSE(manager->checkPathHasAddFile(QString("c:/t/f")));
}

TEST_F(LocalIntake, LockRequestsMustNameACleanPathInsideTheirTask)
{
    const struct
    {
        std::string path;
        bool accepted;
    } rows[] = {
        {base + "/F/doc.txt", true},   {base + "/F/../../outside.txt", false},
        {base + "//F/doc.txt", false}, {base + "-other/doc.txt", false},
        {"relative/doc.txt", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const std::size_t before = queued().size();
        manager->addLocalEvent(local(L::Lock, row.path, L::LockRequest));
        EXPECT_EQ(before + (row.accepted ? 1 : 0), queued().size());
    }
}

TEST_F(LocalIntake, WatcherEventsReachTheQueueAndTheClientsOwnRenameIsSwallowed)
{
    LocalEventListener* listener = LocalEventListener::getInstance();
    useIntake([this](const L& e) { manager->addLocalEvent(e); });
    ASSERT_TRUE(listener->addWatcher(task, base));

    // A download finished outside the task folder and renamed into place.
    const std::string target = base + "/F/downloaded.bin";
    ruvedtest::write_file(home.tmp() + "/part", "content");
    manager->addCounterEvent(local(L::Add, target, L::Counter));
    fs::rename(home.tmp() + "/part", target);
    // The user's own new file after it.
    ruvedtest::write_file(base + "/F/mine.txt", "x");
    ASSERT_TRUE(eventually([&] {
        for (const local_ptr& e : manager->localEvents())
            if (e->getSourcePath() == base + "/F/mine.txt")
                return true;
        return false;
    }));
    for (const local_ptr& e : manager->localEvents())
        EXPECT_NE(target, e->getSourcePath()) << e->toString();
    EXPECT_TRUE(manager->counterEvents().isEmpty());
}

TEST_F(LocalIntake, FilesWrittenInANewFolderAndAnEditorsSaveReachTheQueueOnceEach)
{
    LocalEventListener* listener = LocalEventListener::getInstance();
    useIntake([this](const L& e) { manager->addLocalEvent(e); });
    ruvedtest::write_file(base + "/F/doc.txt", "old");
    ASSERT_TRUE(listener->addWatcher(task, base));

    fs::create_directory(base + "/new");
    for (int i = 0; i < 5000; ++i)
        ruvedtest::write_file(base + "/new/f" + std::to_string(i), "data");
    ruvedtest::write_file(base + "/F/doc.txt.tmp", "new");
    fs::rename(base + "/F/doc.txt.tmp", base + "/F/doc.txt");
    // Queued after everything above: its arrival means all of it arrived.
    ruvedtest::write_file(base + "/last", "x");
    ASSERT_TRUE(eventually([&] {
        const auto events = manager->localEvents();
        return !events.isEmpty() && events.back()->getSourcePath() == base + "/last";
    }));
    std::map<std::string, int> queuedPaths;
    for (const local_ptr& e : manager->localEvents()) {
        EXPECT_EQ(L::Add, e->getEventType()) << e->toString();
        ++queuedPaths[e->getSourcePath()];
    }
    EXPECT_EQ(5003u, manager->localEvents().size()); // the folder, its files, doc.txt, last
    EXPECT_EQ(5003u, queuedPaths.size());
    EXPECT_EQ(1, queuedPaths[base + "/F/doc.txt"]);
    EXPECT_EQ(0u, queuedPaths.count(base + "/F/doc.txt.tmp"));
}

// What the user does in the task folder, through real inotify and the
// watcher, as the coordinator's local queue holds it afterwards.
struct disk_scenario
{
    std::string name;
    std::vector<std::string> folders; // made below the task folder before watching
    std::vector<std::string> files;
    std::function<void(const std::string& base, const std::string& outside)> act;
    std::vector<std::string> queued; // "type:source[->destination]#folder id", paths below the task
    // The client's own writes, made before the user's act.
    std::function<void(EventManager&, const std::string& base, const std::string& outside)> client = {};
};

std::ostream& operator<<(std::ostream& out, const disk_scenario& c)
{
    return out << c.name;
}

class DiskScenarios : public LocalIntake, public ::testing::WithParamInterface<disk_scenario>
{
};

TEST_P(DiskScenarios, EndInTheLocalQueue)
{
    const disk_scenario& scenario = GetParam();
    for (const std::string& folder : scenario.folders)
        fs::create_directories(base + "/" + folder);
    for (const std::string& file : scenario.files)
        ruvedtest::write_file(base + "/" + file, "x");
    ruvedtest::TempDir outside;
    LocalEventListener* listener = LocalEventListener::getInstance();
    useIntake([this](const L& e) { manager->addLocalEvent(e); });
    ASSERT_TRUE(listener->addWatcher(task, base));
    const auto queued_last = [&](const std::string& marker) {
        // Made last, so it is queued after everything made before it.
        ruvedtest::write_file(base + "/" + marker, "x");
        return eventually([&] {
            const auto events = manager->localEvents();
            return !events.isEmpty() && events.back()->getSourcePath() == base + "/" + marker;
        });
    };
    if (scenario.client) {
        scenario.client(*manager, base, outside.path());
        // The watcher has looked at the client's writes before the user acts,
        // while their announcement still lives: a loaded machine would
        // otherwise show it the user's file in their place.
        ASSERT_TRUE(queued_last("zz-client"));
    }
    scenario.act(base, outside.path());
    ASSERT_TRUE(queued_last("zz-last"));
    std::vector<std::string> got;
    for (const local_ptr& e : manager->localEvents()) {
        if (e->getSourcePath() == base + "/zz-last" || e->getSourcePath() == base + "/zz-client")
            continue;
        const auto below = [this](const std::string& path) { return path.substr(base.size() + 1); };
        std::string text = std::to_string(e->getEventType()) + ":" + below(e->getSourcePath());
        if (!e->getDestPath().empty())
            text += "->" + below(e->getDestPath());
        if (e->getFolderId() != 0)
            text += "#" + std::to_string(e->getFolderId());
        got.push_back(text);
    }
    EXPECT_EQ(scenario.queued, got);
}

const auto moveTo = [](const std::string& from, const std::string& to) {
    return [from, to](const std::string& base, const std::string& outside) {
        const auto at = [&](const std::string& path) {
            return path.rfind("out:", 0) == 0 ? outside + "/" + path.substr(4) : base + "/" + path;
        };
        fs::rename(at(from), at(to));
    };
};

// A download of F/d.bin as a transfer makes it: written outside the task,
// announced, renamed into place, and what it left recorded.
void downloaded(EventManager& manager, const std::string& base, const std::string& outside)
{
    const std::string target = base + "/F/d.bin";
    ruvedtest::write_file(outside + "/part", "download");
    L announced(L::Counter);
    announced.setTaskId(task);
    announced.setEventType(L::Add);
    announced.setSourcePath(target);
    manager.addCounterEvent(announced);
    fs::rename(outside + "/part", target);
    manager.recordOwnWrite(target);
}

// The modification time of a file, to the nanosecond.
timespec modified(const std::string& path)
{
    struct stat seen
    {
    };
    EXPECT_EQ(0, ::lstat(path.c_str(), &seen)) << path;
    return seen.st_mtim;
}

void setModified(const std::string& path, const timespec& when)
{
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    EXPECT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
}

INSTANTIATE_TEST_SUITE_P(
    Watcher, DiskScenarios,
    ::testing::Values(
        disk_scenario{"NewFileIsOneAdd",
                      {},
                      {},
                      [](const std::string& base, const std::string&) {
                          ruvedtest::write_file(base + "/new.txt", "content");
                      },
                      {"0:new.txt"}},
        disk_scenario{"FileRenameIsOneMove", {}, {"a.txt"}, moveTo("a.txt", "b.txt"), {"3:a.txt->b.txt"}},
        disk_scenario{"EditorSaveByRenameIsOneAddOfTheFile",
                      {},
                      {"F/doc.txt"},
                      [](const std::string& base, const std::string&) {
                          ruvedtest::write_file(base + "/F/doc.txt.tmp", "new");
                          fs::rename(base + "/F/doc.txt.tmp", base + "/F/doc.txt");
                      },
                      {"0:F/doc.txt"}},
        disk_scenario{"FolderRenamedInPlaceIsDeleteAddAndItsContent",
                      {},
                      {"F/f.txt"},
                      moveTo("F", "G"),
                      {"2:F", "0:G", "0:G/f.txt"}},
        disk_scenario{"FolderMovedKeepsItsId", {"B"}, {}, moveTo("F", "B/F"), {"3:F->B/F#1234"}},
        disk_scenario{"CaseOnlyFolderRename", {}, {"F/f.txt"}, moveTo("F", "f"), {"2:F", "0:f", "0:f/f.txt"}},
        disk_scenario{"TreeMovedInIsAddedWhole",
                      {},
                      {},
                      [](const std::string& base, const std::string& outside) {
                          fs::create_directories(outside + "/tree/sub");
                          ruvedtest::write_file(outside + "/tree/sub/f", "x");
                          fs::rename(outside + "/tree", base + "/tree");
                      },
                      {"0:tree", "0:tree/sub", "0:tree/sub/f"}},
        disk_scenario{"TreeMovedOutIsOneDelete", {}, {"F/f.txt"}, moveTo("F", "out:F"), {"2:F"}},
        disk_scenario{"ClientsOwnDownloadIsNoEvent",
                      {},
                      {},
                      [](const std::string&, const std::string&) {},
                      {},
                      downloaded},
        // Another file of the same size and time renamed over it.
        disk_scenario{"FileReplacedRightAfterADownloadIsAnAdd",
                      {},
                      {},
                      [](const std::string& base, const std::string& outside) {
                          ruvedtest::write_file(outside + "/other", "the user");
                          setModified(outside + "/other", modified(base + "/F/d.bin"));
                          fs::rename(outside + "/other", base + "/F/d.bin");
                      },
                      {"0:F/d.bin"},
                      downloaded}),
    ruvedtest::CaseName());

// Written over in place, same size, within the same second: the writes may
// come as one event or several, each an addition of the file.
TEST_F(DiskScenarios, AUsersEditRightAfterADownloadIsQueued)
{
    ruvedtest::TempDir outside;
    LocalEventListener* listener = LocalEventListener::getInstance();
    useIntake([this](const L& e) { manager->addLocalEvent(e); });
    ASSERT_TRUE(listener->addWatcher(task, base));
    downloaded(*manager, base, outside.path());
    const std::string file = base + "/F/d.bin";
    timespec when = modified(file);
    ruvedtest::write_file(file, "the user");
    when.tv_nsec = when.tv_nsec > 0 ? when.tv_nsec - 1 : 1;
    setModified(file, when);
    ruvedtest::write_file(base + "/zz-last", "x");
    ASSERT_TRUE(eventually([&] {
        const auto events = manager->localEvents();
        return !events.isEmpty() && events.back()->getSourcePath() == base + "/zz-last";
    }));
    const std::vector<std::string> got = queued();
    ASSERT_GE(got.size(), 2u);
    for (std::size_t i = 0; i + 1 < got.size(); ++i)
        EXPECT_EQ("0:" + file, got[i]);
}

} // namespace

} // namespace RUVED_UNITY_ID
