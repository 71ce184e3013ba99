// Folders moved while the client was stopped, found on a temporary task
// folder with marker files, and the repair of queued file paths.
#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/genericfilesystem.h"
#include "engine/cache_compare.h"
#include "model/folders_manager.h"
#include "model/local_listing.h"
#include "model/tree_copy.h"
#include "tests/engine/engine_fixture.h"

#include <QDir>
#include <algorithm>
#include <boost/date_time/posix_time/posix_time.hpp>

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

// Above 2^31: marker ids and folder ids are 64-bit.
constexpr long long X_ID = 3000000001LL;
constexpr long long XY_ID = 3000000002LL;

class OfflineMoves : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        dir = home.home() + "/task1";
        // The cache: A/X (with a sub-folder S and a file) and B.
        auto root = std::make_unique<FolderInfoCustom>();
        root->id = -1;
        FolderInfoCustom* a = ruvedtest::add_folder(root.get(), "A", 10);
        FolderInfoCustom* x = ruvedtest::add_folder(a, "X", X_ID);
        ruvedtest::add_folder(x, "S", 12);
        // The file as the disk will hold it once the folder moved.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir + "/B/X")));
        ruvedtest::write_file(dir + "/B/X/f.txt", "x");
        FileInfoCustom* file = ruvedtest::add_file(x, "f.txt", 13, "", 1);
        file->modification = genericfilesystem::get_modification_date(dir + "/B/X/f.txt");
        ruvedtest::add_folder(root.get(), "B", 20);
        cached = copy_tree(*root);
        folders_manager::get_instance()->add_manager(1, dir, std::move(root), nullptr);
    }
    void TearDown() override
    {
        folders_manager::get_instance()->remove_manager(1);
        EngineTest::TearDown();
    }

    void mkdir(const std::string& rel) { ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir + rel))); }
    void marker(const std::string& rel, long long id)
    {
        ruvedtest::write_file(dir + rel + "/." + std::to_string(id) + ".bcd_cache", "");
    }

    // The disk now: X moved into B, with its marker; a new B/XY carrying a
    // marker of its own; a plain new folder B/X/new without a marker.
    std::unique_ptr<FolderInfoCustom> moved_disk()
    {
        mkdir("/A");
        mkdir("/B/X/S");
        mkdir("/B/X/new");
        mkdir("/B/XY");
        marker("/B/X", X_ID);
        marker("/B/X/S", 12);
        marker("/B/XY", XY_ID);
        return std::unique_ptr<FolderInfoCustom>(local_listing::get_folder_infos(dir));
    }

    QList<local_ptr> compare(FolderInfoCustom* current)
    {
        cache_compare comparer(1, dir, false, manager.get());
        current->name.clear();
        return comparer.compareLocalCache(cached.get(), current, "");
    }

    static std::vector<std::string> describe(const QList<local_ptr>& events, const std::string& base)
    {
        std::vector<std::string> out;
        for (const local_ptr& e : events) {
            if (e->getStatus())
                continue;
            std::string text =
                std::to_string(e->getEventType()) + " " + e->getSourcePath().substr(base.size());
            if (!e->getDestPath().empty())
                text += " -> " + e->getDestPath().substr(base.size());
            out.push_back(text);
        }
        return out;
    }

    std::string dir;
    std::unique_ptr<FolderInfoCustom> cached;
};

} // namespace

TEST_F(OfflineMoves, MovedFolderBecomesOneMoveAtTheFrontAndKeepsItsNeighbour)
{
    make_manager();
    const auto current = moved_disk();
    ASSERT_TRUE(current);
    LocalEventEntity earlier(LocalEventEntity::Watcher);
    earlier.setTaskId(1);
    earlier.setSourcePath(dir + "/earlier.txt");
    earlier.setEventType(LocalEventEntity::Add);
    earlier.setIsFile(true);
    manager->addLocalEvent(earlier);

    QList<local_ptr> events = compare(current.get());
    manager->offlineFolderModified(events);
    // Left: the move, the new folder without a marker (and its marker-less
    // content), B/XY untouched; the deletion of A/X and the content of the
    // moved folder are processed.
    std::vector<std::string> left = describe(events, dir);
    std::sort(left.begin(), left.end()); // the disk lists B's folders in its own order
    EXPECT_EQ(left, (std::vector<std::string>{"0 /B/X/new", "0 /B/XY", "3 /A/X -> /B/X"}));
    manager->addLocalEventList(events);
    const QList<local_ptr> queued = manager->localEvents();
    ASSERT_EQ(queued.size(), 4);
    EXPECT_EQ(queued.front()->getEventType(), LocalEventEntity::Move);
    EXPECT_EQ(queued.front()->getFolderId(), X_ID);
    EXPECT_EQ(queued.at(1)->getSourcePath(), dir + "/earlier.txt");
}

// A file edited while the client was stopped is not the move's: its
// creation stays, and the edit is sent.
TEST_F(OfflineMoves, FileEditedInTheMovedFolderStaysACreation)
{
    make_manager();
    const auto current = moved_disk();
    ASSERT_TRUE(current);
    ruvedtest::write_file(dir + "/B/X/f.txt", "edited while stopped");
    QList<local_ptr> events = compare(current.get());
    manager->offlineFolderModified(events);
    std::vector<std::string> left = describe(events, dir);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"0 /B/X/f.txt", "0 /B/X/new", "0 /B/XY", "3 /A/X -> /B/X"}));
}

TEST_F(OfflineMoves, CopiedFolderStaysCreations)
{
    make_manager();
    mkdir("/A/X/S");
    marker("/A/X", X_ID);
    const auto current = moved_disk();
    // A/X still exists and the cache comparison finds nothing deleted.
    QList<local_ptr> events = compare(current.get());
    manager->offlineFolderModified(events);
    const std::vector<std::string> left = describe(events, dir);
    EXPECT_EQ(std::count(left.begin(), left.end(), "0 /B/X"), 1);
    EXPECT_EQ(std::count(left.begin(), left.end(), "0 /B/X/S"), 1);
    EXPECT_EQ(std::count(left.begin(), left.end(), "0 /B/X/f.txt"), 1);
    for (const std::string& line : left)
        EXPECT_EQ(line.rfind("3 ", 0), std::string::npos) << line;
}

TEST_F(OfflineMoves, DeletionWithoutFolderIdDoesNotPair)
{
    make_manager();
    auto make = [&](LocalEventEntity::EventType type, const std::string& rel, long long folder) {
        local_ptr e(new LocalEventEntity(LocalEventEntity::CacheCompare));
        e->setTaskId(1);
        e->setEventType(type);
        e->setSourcePath(dir + rel);
        e->setFolderId(folder);
        return e;
    };
    QList<local_ptr> events{
        make(LocalEventEntity::Delete, "/A/X", 0), make(LocalEventEntity::Add, "/B/X", X_ID),
        make(LocalEventEntity::Add, "/B/X/in", X_ID), make(LocalEventEntity::Add, "/B/XY", XY_ID),
        make(LocalEventEntity::Add, "/B/X/plain", 0)};
    manager->offlineFolderModified(events);
    // A/X is gone from disk without a pairing deletion: B/X stays a creation,
    // its content with a folder id goes, B/XY and the id-less creation stay.
    EXPECT_EQ(describe(events, dir),
              (std::vector<std::string>{"2 /A/X", "0 /B/X", "0 /B/XY", "0 /B/X/plain"}));
}

TEST_F(EngineTest, QueuedFilePathsFollowFolderMoves)
{
    EventManager& m = make_manager();
    auto add = [&](LocalEventEntity::EventType type, bool file, const std::string& from,
                   const std::string& to = "") {
        local_ptr e(new LocalEventEntity(LocalEventEntity::Watcher));
        e->setTaskId(1);
        e->setEventType(type);
        e->setIsFile(file);
        e->setSourcePath(from);
        e->setDestPath(to);
        m.addEventToLocalList(e);
        return e;
    };
    const local_ptr f1 = add(LocalEventEntity::Add, true, "/a/f");
    add(LocalEventEntity::Move, false, "/a", "/b");
    const local_ptr f2 = add(LocalEventEntity::Add, true, "/ab/f");
    add(LocalEventEntity::Delete, false, "/p/x");
    add(LocalEventEntity::Add, false, "/p/y");
    const local_ptr f3 = add(LocalEventEntity::Add, true, "/p/x/f");
    m.reorderEventsForOfflineMode();
    EXPECT_EQ(f1->getSourcePath(), "/b/f");
    EXPECT_EQ(f2->getSourcePath(), "/ab/f");
    EXPECT_EQ(f3->getSourcePath(), "/p/y/f");
    const QList<local_ptr> order = m.localEvents();
    ASSERT_EQ(order.size(), 6);
    EXPECT_FALSE(order.at(2)->isFile());
    EXPECT_TRUE(order.at(3)->isFile());
    EXPECT_TRUE(logged("[EM] Event reordering completed: 3 file events moved after 3 folder events"));
}

TEST_F(EngineTest, DelayedAndOfficeLockListsFollowTheirRules)
{
    EventManager& m = make_manager();
    local_ptr e(new LocalEventEntity(1, 77, false));
    e->setSourcePath("/x");
    e->setEventType(LocalEventEntity::Add);
    m.addDelayedLocalEventList(e);
    m.addDelayedLocalEventList(e);
    ASSERT_EQ(m.delayedLocalEvents().size(), 1);
    EXPECT_EQ(e->getMaxAttempt(), 1);

    const std::string dir = home.home();
    ruvedtest::write_file(dir + "/a.xlsx", "a");
    ruvedtest::write_file(dir + "/b.xlsx", "b");
    for (const char* name : {"/a.xlsx", "/b.xlsx"}) {
        LocalEventEntity doc(LocalEventEntity::Watcher);
        doc.setTaskId(1);
        doc.setSourcePath(dir + name);
        m.addXlsToLockList(doc, true);
        m.addXlsToLockList(doc, true);
    }
    EXPECT_EQ(m.xlsLockListSize(), 2);
    m.checkXlsLockedFileSlot();
    EXPECT_EQ(m.xlsLockListSize(), 1);
    int locks = 0, unlocks = 0;
    for (const local_ptr& queued : m.localEvents()) {
        locks += queued->getEventType() == LocalEventEntity::Lock;
        unlocks += queued->getEventType() == LocalEventEntity::Unlock;
    }
    EXPECT_EQ(locks, 2);
    EXPECT_EQ(unlocks, 1);
}

} // namespace RUVED_UNITY_ID
