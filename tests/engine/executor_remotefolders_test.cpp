// Folders created, renamed, moved and deleted on the fake platform, carried
// out on real folders: markers, sync types, badges, the deletion events a
// move queues and the local work a deletion keeps.
#include "tests/engine/executor_road_fixture.h"

#include "engine/engine_services.h"

#include "MiscClasses/md5methods.h"
#include "model/internal_locks.h"
#include "platform/recording_services.h"
#include "platform/services.h"
#include "storage/selectivesyncstore.h"
#include "tests/engine/known_file.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <sys/stat.h>

namespace RUVED_UNITY_ID {

namespace fs = boost::filesystem;
using namespace enginetest;
using ruvedtest::write_file;

namespace {

// Drives the executor's handlers for remote folder events against a fake platform tree and real
// directories. The usual path through a test is to change the platform's tree, build the matching
// event with folderEvent, hand it to worker, then read the outcome from the disk, the folder
// trees, the log and the queues of manager. The helpers created and knownFile first bring both
// sides to the same state, so that a later difference is one the test made. PartialSync and
// TwoTasks build on this fixture, adding a folder with undownloaded content and a second task, so
// their set-up has to run this one first.
class RemoteFolders : public ExecutorRoad
{
protected:
    void SetUp() override
    {
        ExecutorRoad::SetUp();
        // The sync types live in the folder cache.
        selectivesyncstore::install();
        // The task's remote folder is the account's root.
        TaskManager::getInstance()->deleteTask(task);
        // The same task id is taken out just above and registered again here against root, so the
        // handlers see the whole account as the task's remote side and a folder under Work counts
        // as inside it.
        add_task(task, root, true);
    }
    void TearDown() override
    {
        // The slots are reached through free functions and outlive the fixture, so they are
        // emptied here. This comes before the base tears down, so that no slot still points at the
        // store while the rest goes away.
        selective_sync_store_slot().install(nullptr);
        folder_sync_type_reader_slot().install(nullptr);
        ExecutorRoad::TearDown();
    }

    // Events carry ids and no folder name, so a handler has to get the current name from the
    // platform. The event always belongs to the first task; a test about another one changes the
    // task id afterwards. The id stays 0 unless a test follows it into queued events or the log.
    remote_ptr folderEvent(int type, long long target, long long parent, long long id = 0)
    {
        remote_ptr e(new RemoteEventEntity(E::Platform));
        e->setEventId(id);
        e->setEventType(static_cast<E::EventType>(type));
        e->setTargetId(target);
        e->setParentId(parent);
        e->setTaskId(task);
        return e;
    }

    // A folder made on the platform under `parent` and carried out locally.
    long long created(long long parent, const std::string& name)
    {
        // The platform assigns the id, and the same id then goes into the event, the local folder
        // and its marker. The parent must already be known locally, otherwise the handler refuses
        // the creation and queues the parent instead.
        const long long id = static_cast<long long>(
            platform.tree().add_folder(static_cast<std::uint64_t>(parent), name, account.id));
        // A fatal assertion needs a function returning void, so a failed creation is recorded here
        // and the test goes on with the id.
        EXPECT_TRUE(worker.remoteFolderCreated(folderEvent(E::AddDir, id, parent)));
        return id;
    }

    int storedType(long long folder) { return static_cast<int>(db->getFolderSyncType(task, folder)); }

    // A file known to both trees with the content given.
    void knownFile(long long folder, const std::string& name, const std::string& content)
    {
        // The path comes from the folders manager, so the folder must have been carried out
        // locally before a file is put in it.
        const std::string path =
            folders_manager::get_instance()->get_folder_absolute_path(task, folder) + "/" + name;
        write_file(path, content);
        auto record = std::make_unique<FileInfoCustom>();
        record->id = static_cast<long long>(
            platform.tree().add_file(static_cast<std::uint64_t>(folder), name, content, account.id));
        record->name = name;
        record->parent_id = folder;
        // Hash and size are taken from the same content as the disk file and the platform's node,
        // which makes the file count as unchanged. A test that later rewrites it, say from
        // "original" (8 bytes) to "edited locally" (14 bytes), turns it into local work.
        record->hash = md5methods::hash(content.data(), content.size());
        record->size = content.size();
        // Ownership of the record passes on here, so it must be filled in completely before this
        // call and not touched after it.
        recordKnownFile(task, path, std::move(record));
    }

    // XDG_DATA_HOME must be set when this is called, since a std::string cannot be built from a
    // null pointer. The tests use the absence of this directory as proof that nothing was put in
    // the Trash.
    std::string trashFiles() const { return std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files"; }

    // Keeps the order of the queue and returns an empty vector when nothing matches, so check the
    // size before taking front(). The entries are the queued events themselves, not copies of
    // their content.
    std::vector<remote_ptr> queuedOf(int type) const
    {
        std::vector<remote_ptr> out;
        for (const remote_ptr& e : manager->remoteEvents())
            if (e->getEventType() == type)
                out.push_back(e);
        return out;
    }

    // Counts the error lines shown to the user about unsynchronised data. The expected text is
    // looked up by its key instead of being spelled out, and the lock guards the log against a
    // line being added during the count.
    std::size_t userMessages() const
    {
        std::lock_guard<std::mutex> lock(log_mutex);
        std::size_t n = 0;
        for (const LogLine& line : log)
            if (line.gui == guilogging::ERROR &&
                line.text == enginelog::tr("TV_GUI_NOT_SYNC_DATA_DELETED_MAC"))
                ++n;
        return n;
    }
};

TEST_F(RemoteFolders, FullParentGivesAFullFolderWithItsMarkerAndAnOkBadge)
{
    const long long id = created(workId, "Plans");
    const std::string path = base + "/Work/Plans";
    EXPECT_TRUE(fs::is_directory(path));
    // The marker is a hidden file named after the platform's id: a folder with id 12 holds
    // ".12.bcd_cache".
    EXPECT_TRUE(fs::exists(path + "/." + std::to_string(id) + ".bcd_cache"));
    EXPECT_EQ(FolderInfoCustom::Full, storedType(id));
    EXPECT_EQ(static_cast<int>(FileStatus::Ok), badge(path));
}

TEST_F(RemoteFolders, PartialParentGivesTheFolderAloneAndOnline)
{
    const long long partial = created(workId, "Partial");
    // Taking Files away from a Full folder leaves it Partial. The next line asserts this, because
    // the rest of the test means nothing if the parent is still Full.
    FolderInfoCustom::disableFolderSyncType(task, partial, FolderInfoCustom::Files);
    ASSERT_EQ(FolderInfoCustom::Partial, storedType(partial));

    const long long id = created(partial, "Inside");
    EXPECT_TRUE(fs::is_directory(base + "/Work/Partial/Inside"));
    // A folder created under a Partial parent exists on disk but is stored as Self, so it does not
    // inherit Partial, and its badge is Online instead of Ok.
    EXPECT_EQ(FolderInfoCustom::Self, storedType(id));
    EXPECT_EQ(static_cast<int>(FileStatus::Online), badge(base + "/Work/Partial/Inside"));
}

TEST_F(RemoteFolders, UnknownParentQueuesItsCreationOnceAndRetries)
{
    // Both folders go straight into the platform's tree without created(), so the local side knows
    // neither of them when the event for the inner one arrives.
    const auto parent = platform.tree().add_folder(static_cast<std::uint64_t>(workId), "Outer", account.id);
    const auto child = platform.tree().add_folder(parent, "Inner", account.id);
    const remote_ptr e =
        folderEvent(E::AddDir, static_cast<long long>(child), static_cast<long long>(parent));
    EXPECT_FALSE(worker.remoteFolderCreated(e));
    EXPECT_EQ(6, e->getErrorType());
    // The same event is handed in a second time, as a retry would do. It is refused again, and the
    // parent's creation queued by the first attempt must not be doubled, hence the single entry
    // below.
    EXPECT_FALSE(worker.remoteFolderCreated(e));
    const std::vector<remote_ptr> queued = queuedOf(E::AddDir);
    ASSERT_EQ(1u, queued.size());
    EXPECT_EQ(static_cast<long long>(parent), queued.front()->getTargetId());
    // The inner event names Outer as parent and says nothing of what is above it, so the queued
    // creation had to find Work by itself.
    EXPECT_EQ(workId, queued.front()->getParentId());
}

TEST_F(RemoteFolders, RenameFollowsOnDiskAndMovesTheBadges)
{
    const long long id = created(workId, "Draft");
    ASSERT_TRUE(platform.tree().rename(static_cast<std::uint64_t>(id), "Final", account.id));
    // The parent in the event is still Work, so this is a rename and not a move. The new name is
    // not in the event; it stands only in the platform's tree.
    EXPECT_TRUE(worker.remoteFolderModified(folderEvent(E::ModDir, id, workId, 40)));
    EXPECT_FALSE(fs::exists(base + "/Work/Draft"));
    EXPECT_TRUE(fs::is_directory(base + "/Work/Final"));
    EXPECT_NE(0, badge(base + "/Work/Final"));
}

// The watcher reports the client's own move of a folder as one move: the
// announcements of the files it carried stand, and take an addition there
// as their echo only while the file is as the move left it.
TEST_F(RemoteFolders, EditOfAFileInAFolderMovedOnThePlatformIsQueuedWhileItsAnnouncementStands)
{
    // The services stay installed from here until the additions have been handed over, which
    // covers both the move that makes the announcements and the watcher events compared with them.
    engine_services::install(manager.get());
    const long long id = created(workId, "Box");
    knownFile(id, "kept.txt", "kept");
    knownFile(id, "edited.txt", "before");
    const long long shelf = created(workId, "Shelf");
    ASSERT_TRUE(
        platform.tree().move(static_cast<std::uint64_t>(id), static_cast<std::uint64_t>(shelf), account.id));
    EXPECT_TRUE(worker.remoteFolderModified(folderEvent(E::ModDir, id, shelf, 41)));
    const std::string moved = base + "/Work/Shelf/Box";
    ASSERT_TRUE(fs::exists(moved + "/edited.txt"));

    // The file goes from 6 to 26 bytes after the move, so it is no longer as the move left it. Its
    // addition must therefore be queued, or the user's edit would be swallowed as an echo.
    write_file(moved + "/edited.txt", "edited by the user at once");
    // Both files get an identical watcher addition at their new place. Nothing in the events tells
    // them apart; the state of the file on disk alone decides.
    for (const char* name : {"kept.txt", "edited.txt"}) {
        LocalEventEntity addition(LocalEventEntity::Watcher);
        addition.setTaskId(task);
        addition.setSourcePath(moved + "/" + name);
        addition.setEventType(LocalEventEntity::Add);
        addition.setIsFile(true);
        manager->addLocalEvent(addition);
    }
    engine_services::uninstall();

    std::vector<std::string> queued;
    for (const local_ptr& e : manager->localEvents())
        queued.push_back(e->getSourcePath());
    EXPECT_EQ(queued, std::vector<std::string>{moved + "/edited.txt"}) << "the unchanged one is an echo";
}

TEST_F(RemoteFolders, MoveOutsideTheTaskQueuesADeletionCarryingTheMoveId)
{
    const long long id = created(workId, "Leaving");
    // This root belongs to the account but to no registered task, so seen from the task the folder
    // has left, although it still exists on the platform.
    const auto elsewhere = platform.tree().add_root(account.id, "Elsewhere");
    ASSERT_TRUE(platform.tree().move(static_cast<std::uint64_t>(id), elsewhere, account.id));
    const remote_ptr e = folderEvent(E::ModDir, id, static_cast<long long>(elsewhere), 77);
    EXPECT_TRUE(worker.remoteFolderModified(e));
    EXPECT_EQ(7, e->getErrorType());
    const std::vector<remote_ptr> deletions = queuedOf(E::DelDir);
    ASSERT_EQ(1u, deletions.size());
    // The deletion takes over the id of the move, 77, so it can be traced back to it.
    EXPECT_EQ(77, deletions.front()->getEventId());
    EXPECT_EQ(id, deletions.front()->getTargetId());
    // The parent is the one the folder has locally, Work, and not the new one named in the move
    // event. The deletion has to be carried out where the folder still lies on disk.
    EXPECT_EQ(workId, deletions.front()->getParentId());
}

TEST_F(RemoteFolders, FolderMovedAgainSinceTheEventIsDroppedWithTrue)
{
    const long long id = created(workId, "Wanderer");
    // The event claims the folder went to root, but the platform's tree still has it under Work.
    // That is how things look when the folder was moved on again before the event was handled.
    const remote_ptr e = folderEvent(E::ModDir, id, root, 78);
    EXPECT_TRUE(worker.remoteFolderModified(e));
    // The stale event is marked as done as well as answered with true, so it does not come back
    // for another try. The folder stays where it is.
    EXPECT_TRUE(e->getStatus());
    EXPECT_FALSE(e->isValidEvent() && !e->getStatus());
    EXPECT_TRUE(fs::is_directory(base + "/Work/Wanderer"));
    EXPECT_TRUE(logged("[RmtE] Abandon evenement, le dossier a deja ete re-deplace"));
}

TEST_F(RemoteFolders, DeletionKeepsEditedAndNewFilesWhereTheyAreAndSendsThemUpAgain)
{
    const long long id = created(workId, "Gone");
    knownFile(id, "same.txt", "unchanged");
    knownFile(id, "edited.txt", "original");
    const long long docs = created(id, "Docs");
    knownFile(docs, "old.txt", "unchanged too");
    write_file(base + "/Work/Gone/edited.txt", "edited locally");
    write_file(base + "/Work/Gone/new.txt", "never uploaded");
    write_file(base + "/Work/Gone/Docs/added.txt", "never uploaded either");
    // A folder neither tree holds, with no event: its content goes up with it.
    fs::create_directories(base + "/Work/Gone/Neuf/Sous");
    write_file(base + "/Work/Gone/Neuf/Sous/dedans.txt", "made while stopped");
    // The folder is removed from the platform after the local edits are in place, so the handler
    // meets two unchanged files, one edited file, two new files and a new folder with content in a
    // single pass.
    ASSERT_TRUE(platform.tree().remove(static_cast<std::uint64_t>(id), account.id));

    EXPECT_TRUE(worker.remoteFolderDeleted(folderEvent(E::DelDir, id, workId, 90)));
    EXPECT_EQ(ruvedtest::read_file(base + "/Work/Gone/edited.txt"), "edited locally");
    EXPECT_EQ(ruvedtest::read_file(base + "/Work/Gone/new.txt"), "never uploaded");
    EXPECT_EQ(ruvedtest::read_file(base + "/Work/Gone/Docs/added.txt"), "never uploaded either");
    EXPECT_EQ(ruvedtest::read_file(base + "/Work/Gone/Neuf/Sous/dedans.txt"), "made while stopped");
    EXPECT_FALSE(fs::exists(base + "/Work/Gone/same.txt"));
    EXPECT_FALSE(fs::exists(base + "/Work/Gone/Docs/old.txt"));
    // The directory stays for the sake of what it holds, but its marker must go: the old id no
    // longer exists on the platform, and the folder will be sent up as a new one.
    EXPECT_FALSE(fs::exists(base + "/Work/Gone/." + std::to_string(id) + ".bcd_cache"));
    EXPECT_FALSE(fs::exists(trashFiles()));
    EXPECT_EQ(0u, userMessages());
    EXPECT_TRUE(logged("[RmtE] Contenu non synchronise conserve, id=90"));
    // Both values of the flag are asked so that neither folder tree keeps the old id. A leftover
    // entry would tie the kept directory to a platform folder that is gone.
    EXPECT_FALSE(folders_manager::get_instance()->folder_exists(task, id, true));
    EXPECT_FALSE(folders_manager::get_instance()->folder_exists(task, id, false));
    EXPECT_FALSE(folders_manager::get_instance()->folder_exists(task, docs, true));
    // Everything kept goes up as new, each folder before what it holds; the
    // client's own deletions alone are announced.
    const int add = LocalEventEntity::Add;
    // From here on this name hides the fixture's created() helper, so no further folder can be
    // made with it in this test.
    std::vector<std::pair<std::string, int>> created;
    for (const local_ptr& e : manager->localEvents())
        created.emplace_back(e->getSourcePath().substr(base.size()), e->getEventType());
    // The order is compared as it stands, without sorting, because it matters: "/Work/Gone/Docs"
    // has to be queued before "/Work/Gone/Docs/added.txt", or the file would have no parent to go
    // into.
    const std::vector<std::pair<std::string, int>> expected = {{"/Work/Gone", add},
                                                               {"/Work/Gone/Docs", add},
                                                               {"/Work/Gone/Docs/added.txt", add},
                                                               {"/Work/Gone/Neuf", add},
                                                               {"/Work/Gone/Neuf/Sous", add},
                                                               {"/Work/Gone/Neuf/Sous/dedans.txt", add},
                                                               {"/Work/Gone/edited.txt", add},
                                                               {"/Work/Gone/new.txt", add}};
    EXPECT_EQ(created, expected);
    std::vector<std::string> announced;
    for (const local_ptr& e : manager->counterEvents())
        if (e->getEventType() == LocalEventEntity::Delete)
            announced.push_back(e->getSourcePath().substr(base.size()));
    // The order of the deletions is of no interest, so the paths are sorted. In byte order "."
    // comes before capitals and capitals before small letters, which gives the sequence expected
    // below: marker, Docs, same.txt.
    std::sort(announced.begin(), announced.end());
    const std::vector<std::string> gone = {"/Work/Gone/." + std::to_string(id) + ".bcd_cache",
                                           "/Work/Gone/Docs/." + std::to_string(docs) + ".bcd_cache",
                                           "/Work/Gone/Docs/old.txt", "/Work/Gone/same.txt"};
    EXPECT_EQ(announced, gone);
}

TEST_F(RemoteFolders, DeletionOfSynchronisedContentNeedsNoTrash)
{
    const long long id = created(workId, "Clean");
    knownFile(id, "same.txt", "unchanged");
    // The platform's tree is left as it is in this test. The event alone is enough to have the
    // local folder deleted, and with nothing unsynchronised inside, neither the directory nor a
    // Trash entry remains.
    EXPECT_TRUE(worker.remoteFolderDeleted(folderEvent(E::DelDir, id, workId, 91)));
    EXPECT_FALSE(fs::exists(base + "/Work/Clean"));
    EXPECT_FALSE(fs::exists(trashFiles()));
    EXPECT_EQ(0u, userMessages());
}

// A transfer of a file inside holds the folder: the deletion names the
// folder's path for the coordinator to wait on, and changes nothing.
TEST_F(RemoteFolders, DeletionRefusedByAHoldInsideNamesTheFolderItWaitsFor)
{
    const long long id = created(workId, "Busy");
    knownFile(id, "moving.txt", "in transfer");
    ASSERT_TRUE(platform.tree().remove(static_cast<std::uint64_t>(id), account.id));
    const std::string folder = base + "/Work/Busy";
    // The lock is on the file and not on the folder, so the handler has to look for holds below
    // the path it wants to delete.
    ASSERT_TRUE(internal_locks::get_instance()->lock(folder + "/moving.txt", internal_locks::upload));

    const remote_ptr e = folderEvent(E::DelDir, id, workId, 93);
    const bool done = worker.remoteFolderDeleted(e);
    // Released before the checks, because the lock table is shared by the whole process and a hold
    // left behind would reach later tests.
    internal_locks::get_instance()->unlock(folder + "/moving.txt");

    EXPECT_FALSE(done);
    EXPECT_EQ(e->getErrorType(), 31);
    EXPECT_EQ(e->getHeldPath(), folder);
    // The event remains valid and not done, which is what lets the same deletion be tried again
    // once the hold is gone.
    EXPECT_TRUE(e->isValidEvent() && !e->getStatus());
    EXPECT_TRUE(fs::exists(folder + "/moving.txt"));
    EXPECT_TRUE(folders_manager::get_instance()->folder_exists(task, id, true));
}

// Local work stays where it is: the deletion never asks the Trash, even one
// that would refuse.
TEST_F(RemoteFolders, DeletionNeverAsksTheTrash)
{
    const long long id = created(workId, "Held");
    write_file(base + "/Work/Held/new.txt", "never uploaded");
    auto refusing = std::make_shared<platform::recording_trash>();
    // A deletion that relied on the Trash would meet a refusal here. The check on calls() is
    // stricter still: not even an attempt may be made.
    refusing->answer = false;
    platform::services().set_trash(refusing);

    const remote_ptr e = folderEvent(E::DelDir, id, workId, 92);
    const bool done = worker.remoteFolderDeleted(e);
    // The services are put back before the checks, so a failed one does not leave the refusing
    // Trash in place. The test's own shared pointer keeps the object alive, and its calls can
    // still be read.
    platform::services().reset();
    EXPECT_TRUE(done);
    EXPECT_TRUE(refusing->calls().empty());
    EXPECT_EQ(ruvedtest::read_file(base + "/Work/Held/new.txt"), "never uploaded");
    EXPECT_FALSE(folders_manager::get_instance()->folder_exists(task, id, true));
}

TEST_F(RemoteFolders, VanishedFolderOfAMoveKeepsLocalWorkToo)
{
    const long long id = created(workId, "Vanished");
    write_file(base + "/Work/Vanished/new.txt", "never uploaded");
    // Listed once by the handler (found), then gone for the tree step.
    platform.script("GET", "/api/folder/{id}", {ruvedtest::FaultStep(), ruvedtest::FaultStep::answer(404)});
    // The parent is unchanged, so the event is handled as a modification in place until the second
    // lookup of the folder answers 404.
    const remote_ptr e = folderEvent(E::ModDir, id, workId, 93);
    EXPECT_TRUE(worker.remoteFolderModified(e));
    EXPECT_EQ(8, e->getErrorType());
    EXPECT_FALSE(fs::exists(base + "/Work/Vanished"));
    // Here local work ends in the Trash and the folder disappears, whereas a DelDir event leaves
    // such files where they are. Keep the two paths apart when changing either of them.
    EXPECT_TRUE(fs::exists(trashFiles() + "/new.txt"));
}

} // namespace

namespace {

class PartialSync : public RemoteFolders
{
protected:
    void SetUp() override
    {
        RemoteFolders::SetUp();
        pull = created(workId, "Pull");
        const auto at = static_cast<std::uint64_t>(pull);
        // Added to the tree without any event, so the local side has not heard of these files and
        // a partial pass has to discover them by comparing.
        a = static_cast<long long>(platform.tree().add_file(at, "a.txt", "alpha", account.id));
        b = static_cast<long long>(platform.tree().add_file(at, "b.txt", "beta", account.id));
        const auto sub = platform.tree().add_folder(at, "Sub", account.id);
        c = static_cast<long long>(platform.tree().add_file(sub, "c.txt", "gamma", account.id));
    }

    std::vector<long long> fileTargets() const
    {
        std::vector<long long> ids;
        for (const remote_ptr& e : queuedOf(E::AddFile))
            ids.push_back(e->getTargetId());
        // Sorting makes the result independent of the queue's order. The tests compare it with
        // lists such as {a, b, c}, which relies on the tree handing out growing ids.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // The id matters here: the downloads queued by the pass carry it as their related event id.
    remote_ptr internalEvent(long long id, bool recursive)
    {
        const remote_ptr e = folderEvent(E::InternalPartialSync, pull, workId, id);
        e->setSpecialType(recursive ? E::RecursivePartialSync : E::NonRecursivePartialSync);
        return e;
    }

    long long pull = 0;
    long long a = 0;
    long long b = 0;
    long long c = 0;
};

TEST_F(PartialSync, InternalPassStaysUnfinishedUntilNothingIsLeftAndNeverQueuesTwice)
{
    // The pass answers false although it did its work, because the two downloads it queued are
    // still to come. The file in Sub is left out, since the pass is not recursive.
    EXPECT_FALSE(worker.processRemoteEvent(internalEvent(55, false)));
    EXPECT_EQ((std::vector<long long>{a, b}), fileTargets());
    for (const remote_ptr& e : queuedOf(E::AddFile)) {
        EXPECT_EQ(55, e->getRelatedEventId());
        EXPECT_EQ(pull, e->getParentId());
    }
    ASSERT_EQ(1u, queuedOf(E::ModDir).size());
    EXPECT_EQ(pull, queuedOf(E::ModDir).front()->getTargetId());

    // Downloads still pending: unfinished, nothing queued twice.
    EXPECT_FALSE(worker.processRemoteEvent(internalEvent(55, false)));
    EXPECT_EQ((std::vector<long long>{a, b}), fileTargets());

    // The files are written by hand in place of the downloads. The next pass finds them on disk
    // and reports itself finished, while the two old events stay in the queue because nothing here
    // takes them out.
    write_file(base + "/Work/Pull/a.txt", "alpha");
    write_file(base + "/Work/Pull/b.txt", "beta");
    EXPECT_TRUE(worker.processRemoteEvent(internalEvent(55, false)));
    EXPECT_EQ((std::vector<long long>{a, b}), fileTargets());
}

TEST_F(PartialSync, RecursivePassDescendsIntoSubFolders)
{
    // True does not mean finished in this call: it is returned with three downloads queued, a
    // state in which processRemoteEvent answers false.
    EXPECT_TRUE(worker.makePartialSync(56, true, pull, task, true));
    EXPECT_EQ((std::vector<long long>{a, b, c}), fileTargets());
}

TEST_F(PartialSync, PlaceholderParentQueuesNothing)
{
    // Both kinds of content are switched off on Work, the parent, and not on Pull itself. That is
    // enough to stop the pass, and the whole queue is checked so that no folder event slips in
    // either.
    FolderInfoCustom::disableFolderSyncType(task, workId,
                                            FolderInfoCustom::Folders | FolderInfoCustom::Files);
    EXPECT_FALSE(worker.makePartialSync(57, true, pull, task, true));
    EXPECT_TRUE(manager->remoteEvents().isEmpty());
}

TEST_F(PartialSync, ForcedPassModesDifferAndASingleForbiddenFileHidesNothing)
{
    ruvedtest::NodeRights noDownload;
    // One right is withdrawn, for a.txt alone. The file must be skipped without making the pass
    // fail or hiding b.txt, which is listed beside it.
    noDownload.download = false;
    ASSERT_TRUE(
        platform.tree().set_rights(static_cast<std::uint64_t>(a), account.id, noDownload, account.id));

    const remote_ptr flat = folderEvent(E::PartialSync, pull, workId, 60);
    flat->setAuthorId(account.id);
    flat->setSpecialType(E::NonRecursivePartialSync);
    EXPECT_TRUE(worker.forceSyncOnFolder(flat));
    EXPECT_EQ((std::vector<long long>{b}), fileTargets());
    EXPECT_TRUE(queuedOf(E::AddFile).front()->mustCheckVersion());

    const remote_ptr deep = folderEvent(E::PartialSync, pull, workId, 61);
    deep->setAuthorId(account.id);
    deep->setSpecialType(E::RecursivePartialSync);
    EXPECT_TRUE(worker.forceSyncOnFolder(deep));
    // The deep pass adds c and does not queue b again, although the earlier flat pass under
    // another event id left it in the queue.
    EXPECT_EQ((std::vector<long long>{b, c}), fileTargets());
}

TEST_F(PartialSync, ForcedPassForAnotherAccountQueuesNothing)
{
    const remote_ptr e = folderEvent(E::PartialSync, pull, workId, 62);
    e->setAuthorId("someone-else");
    // An order meant for another account is answered with true, so it counts as dealt with and is
    // not retried, yet it leaves the queue empty.
    EXPECT_TRUE(worker.forceSyncOnFolder(e));
    EXPECT_TRUE(manager->remoteEvents().isEmpty());
    EXPECT_TRUE(logged("ne nous concerne pas."));
}

TEST_F(PartialSync, ForcedLocalPassQueuesWhatThePlatformLacks)
{
    // Neither the folders nor the files written here exist on the platform. What the platform
    // alone has, such as a.txt and Sub, must not appear among the local events.
    fs::create_directories(base + "/Work/Pull/Local/Deeper");
    write_file(base + "/Work/Pull/Local/Deeper/d.txt", "delta");
    write_file(base + "/Work/Pull/e.txt", "epsilon");
    const remote_ptr e = folderEvent(E::LocalPartialSync, pull, workId, 63);
    e->setAuthorId(account.id);
    e->setSpecialType(E::RecursivePartialSync);
    EXPECT_TRUE(worker.forceLocalSyncOnFolder(e));
    std::vector<std::string> paths;
    for (const local_ptr& queued : manager->localEvents())
        paths.push_back(queued->getSourcePath());
    std::sort(paths.begin(), paths.end());
    // Folders are queued as well as files, down to the deepest level. The marker that lies in Pull
    // is not among them, though it is a file the platform lacks.
    EXPECT_EQ((std::vector<std::string>{base + "/Work/Pull/Local", base + "/Work/Pull/Local/Deeper",
                                        base + "/Work/Pull/Local/Deeper/d.txt", base + "/Work/Pull/e.txt"}),
              paths);
}

// A second task on a second root of the account.
class TwoTasks : public RemoteFolders
{
protected:
    static constexpr int other = 2;

    void SetUp() override
    {
        RemoteFolders::SetUp();
        secondRoot = static_cast<long long>(platform.tree().add_root(account.id, "Second"));
        secondBase = home.home() + "/task2";
        fs::create_directories(secondBase);
        auto local = std::make_unique<FolderInfoCustom>();
        // The local root has no platform id and is entered as -1, while the remote root carries
        // the real id of the second root.
        local->id = -1;
        local->sync_type = FolderInfoCustom::Full;
        auto remote = std::make_unique<FolderInfoCustom>();
        remote->id = secondRoot;
        remote->sync_type = FolderInfoCustom::Full;
        // Both rows are written through raw pointers first, because the call to add_manager below
        // moves the two objects away and leaves these pointers null.
        ASSERT_TRUE(db->add_folder(remote.get(), other, false, true, false));
        ASSERT_TRUE(db->add_folder(local.get(), other, true, true, false));
        folders_manager::get_instance()->add_manager(other, secondBase, std::move(local), std::move(remote));
        state_manager::get_instance()->register_task(other, secondBase);
        TaskManager::getInstance()->deleteTask(other);
        add_task(other, secondRoot, true);
    }
    void TearDown() override
    {
        // The second manager belongs to this fixture, so it is removed here, before the base takes
        // down what the tasks share.
        folders_manager::get_instance()->remove_manager(other);
        RemoteFolders::TearDown();
    }

    long long secondRoot = 0;
    std::string secondBase;
};

TEST_F(TwoTasks, MoveIntoAnotherTaskDeletesInTheFirstAndCreatesWithItsContentInTheSecond)
{
    const long long moving = created(workId, "Moving");
    // The file is never brought to the first task's disk, so the second task cannot get it by a
    // local move and has to download it.
    const long long inside = static_cast<long long>(
        platform.tree().add_file(static_cast<std::uint64_t>(moving), "inside.txt", "content", account.id));
    ASSERT_TRUE(platform.tree().move(static_cast<std::uint64_t>(moving),
                                     static_cast<std::uint64_t>(secondRoot), account.id));

    remote_ptr e = folderEvent(E::ModDir, moving, secondRoot, 88);
    // The event arrives in the name of the second task, while the folder is still known to the
    // first. The handler has to notice this and serve both: a deletion queued for the one, a
    // creation carried out at once for the other.
    e->setTaskId(other);
    EXPECT_TRUE(worker.remoteFolderModified(e));

    const std::vector<remote_ptr> deletions = queuedOf(E::DelDir);
    ASSERT_EQ(1u, deletions.size());
    EXPECT_EQ(task, deletions.front()->getTaskId());
    EXPECT_EQ(moving, deletions.front()->getTargetId());
    EXPECT_EQ(workId, deletions.front()->getParentId());
    EXPECT_TRUE(fs::is_directory(secondBase + "/Moving"));
    const std::vector<remote_ptr> files = queuedOf(E::AddFile);
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ(inside, files.front()->getTargetId());
    EXPECT_EQ(other, files.front()->getTaskId());
    // The download of the content is tied to the move through its id, 88, and is queued for the
    // second task.
    EXPECT_EQ(88, files.front()->getRelatedEventId());
}

} // namespace

namespace {

// A folder the user moved into one deleted on the platform meanwhile, whose
// move has not been sent yet: the deletion waits for the move, which puts
// the folder back where it was; then the deletion takes nothing of it.
TEST_F(RemoteFolders, DeletionWaitsForAFolderMovedIntoItWhichIsPutBack)
{
    const long long gone = created(workId, "Gone");
    const long long kept = created(workId, "Kept");
    knownFile(kept, "k.txt", "kept content");
    ASSERT_TRUE(platform.tree().remove(static_cast<std::uint64_t>(gone), "2002"));
    // The rename takes the marker and k.txt along, so on disk Kept now lies wholly inside the
    // folder about to be deleted, while the platform still has it under Work.
    fs::rename(base + "/Work/Kept", base + "/Work/Gone/Kept");
    LocalEventEntity move(LocalEventEntity::Watcher);
    move.setTaskId(task);
    move.setEventType(LocalEventEntity::Move);
    // A folder's move is reported with its new place as source path and the folder's id to say
    // which one moved. The file move in the last test gives an old and a new path instead.
    move.setSourcePath(base + "/Work/Gone/Kept");
    move.setFolderId(kept);
    manager->addLocalEvent(move);
    ASSERT_EQ(1, manager->localEvents().size());

    const remote_ptr deletion = folderEvent(E::DelDir, gone, workId, 94);
    EXPECT_FALSE(worker.remoteFolderDeleted(deletion));
    EXPECT_EQ(deletion->getHeldPath(), base + "/Work/Gone") << "the coordinator waits for the move";
    EXPECT_EQ(deletion->getHoldKind(), RemoteEventEntity::HoldKind::MoveInto);
    EXPECT_TRUE(fs::exists(base + "/Work/Gone/Kept/k.txt"));
    EXPECT_FALSE(fs::exists(trashFiles()));

    const local_ptr pending = manager->localEvents().front();
    EXPECT_TRUE(worker.processLocalEvent(pending));
    // The test plays the coordinator here. Once the move is marked as done it no longer holds up
    // the deletion, and the very same event is handed in again.
    pending->setStatus(true);
    EXPECT_TRUE(worker.remoteFolderDeleted(deletion));
    EXPECT_FALSE(fs::exists(base + "/Work/Gone"));
    EXPECT_EQ("kept content", ruvedtest::read_file(base + "/Work/Kept/k.txt"));
    EXPECT_FALSE(fs::exists(trashFiles()));
    EXPECT_TRUE(folders_manager::get_instance()->folder_exists(task, kept, true));
    // The platform never saw the move: Kept has the same parent there as before, in line with its
    // place on disk after being put back.
    EXPECT_EQ(static_cast<std::uint64_t>(workId),
              platform.tree().node(static_cast<std::uint64_t>(kept))->parent_id);
}

} // namespace

namespace {

// A folder moved on the platform into one the user deleted on disk, whose
// deletion has not been handled yet: the new parent is made again as the
// client's own change and the moved folder goes into it, nothing lost.
TEST_F(RemoteFolders, MoveIntoAFolderGoneFromTheDiskMakesItAgain)
{
    const long long dest = created(workId, "Dest");
    const long long moved = created(workId, "Moved");
    knownFile(moved, "m.txt", "moved content");
    // Dest vanishes from the disk alone. No local event is queued for it, and the platform still
    // has it, so the move below is valid and merely finds no directory to go into.
    fs::remove_all(base + "/Work/Dest");
    ASSERT_TRUE(
        platform.tree().move(static_cast<std::uint64_t>(moved), static_cast<std::uint64_t>(dest), "2002"));

    EXPECT_TRUE(worker.remoteFolderModified(folderEvent(E::ModDir, moved, dest, 95)));
    EXPECT_EQ("moved content", ruvedtest::read_file(base + "/Work/Dest/Moved/m.txt"));
    EXPECT_FALSE(fs::exists(base + "/Work/Moved"));
    EXPECT_EQ(base + "/Work/Dest/Moved",
              folders_manager::get_instance()->get_folder_absolute_path(task, moved));
    bool announced = false;
    // The directory made again must be announced as the client's own addition; without that the
    // watcher's report of it would look like something the user did.
    for (const local_ptr& e : manager->counterEvents())
        announced = announced ||
                    (e->getSourcePath() == base + "/Work/Dest" && e->getEventType() == LocalEventEntity::Add);
    EXPECT_TRUE(announced);
}

} // namespace

namespace {

// A synchronised file the user moved into a folder deleted on the platform
// meanwhile, whose move has not been carried out yet: the deletion waits for
// the move, which puts the file back where it was; then the deletion takes
// nothing of it and nothing goes to the Trash.
TEST_F(RemoteFolders, DeletionWaitsForAFileMovedIntoItWhichIsPutBack)
{
    const long long gone = created(workId, "Gone");
    const long long kept = created(workId, "Kept");
    knownFile(kept, "k.txt", "kept content");
    ASSERT_TRUE(platform.tree().remove(static_cast<std::uint64_t>(gone), "2002"));
    fs::rename(base + "/Work/Kept/k.txt", base + "/Work/Gone/k.txt");
    LocalEventEntity move(LocalEventEntity::Watcher);
    move.setTaskId(task);
    move.setEventType(LocalEventEntity::Move);
    move.setIsFile(true);
    // A file move names both ends, and the deletion has to be held back because the destination
    // lies inside the doomed folder.
    move.setSourcePath(base + "/Work/Kept/k.txt");
    move.setDestPath(base + "/Work/Gone/k.txt");
    manager->addLocalEvent(move);
    ASSERT_EQ(1, manager->localEvents().size());

    const remote_ptr deletion = folderEvent(E::DelDir, gone, workId, 95);
    EXPECT_FALSE(worker.remoteFolderDeleted(deletion));
    EXPECT_EQ(deletion->getHeldPath(), base + "/Work/Gone") << "the coordinator waits for the move";
    EXPECT_EQ(deletion->getHoldKind(), RemoteEventEntity::HoldKind::MoveInto);
    EXPECT_TRUE(fs::exists(base + "/Work/Gone/k.txt"));
    EXPECT_FALSE(fs::exists(trashFiles()));

    const local_ptr pending = manager->localEvents().front();
    // The step that puts a file back is called directly, without going through processLocalEvent
    // as the folder test does. It must come before the second deletion attempt, which would
    // otherwise still meet k.txt inside Gone.
    EXPECT_TRUE(worker.putFileMoveBack(pending));
    pending->setStatus(true);
    EXPECT_TRUE(worker.remoteFolderDeleted(deletion));
    EXPECT_FALSE(fs::exists(base + "/Work/Gone"));
    EXPECT_EQ("kept content", ruvedtest::read_file(base + "/Work/Kept/k.txt"));
    EXPECT_FALSE(fs::exists(trashFiles()));
}

} // namespace

} // namespace RUVED_UNITY_ID
