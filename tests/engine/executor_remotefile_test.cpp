// Remote file events on real folders against the fake platform: a created
// file gets its folder first and then reaches the download list (and disk,
// through the worker), a rename keeps a lock protected, a remote deletion
// never takes a locally edited copy.
#include "MiscClasses/macoswrapper.h"
#include "MiscClasses/md5methods.h"
#include "MiscClasses/protection_scope.h"
#include "engine/engine_services.h"
#include "engine/record_readahead.h"
#include "engine/workers/FileTransferThread.h"
#include "engine/workers/block_download.h"
#include "engine/workers/download_sequence.h"
#include "model/brindlecovelocks.h"
#include "model/internal_locks.h"
#include "tests/engine/executor_road_fixture.h"
#include "tests/engine/remotefile_platform.h"
#include "tests/support/process_threads.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace enginetest {
namespace RUVED_UNITY_ID {
namespace {

using E = RemoteEventEntity;

class RemoteFileRoad : public ExecutorRoad
{
protected:
    void SetUp() override
    {
        ExecutorRoad::SetUp();
        // The task's remote root is the account's root on the platform.
        TaskManager::getInstance()->deleteTask(task);
        SyncTask owner;
        owner.taskId = task;
        owner.remoteFolderId = root;
        owner.localPath = base;
        owner.fullySyncOnce = true;
        TaskManager::getInstance()->addTask(owner);
        protection_scope::add_task_folder(task, base);
        brindlecovelocks::get_instance()->set_lock_type(true);
    }
    void TearDown() override
    {
        brindlecovelocks::dispose();
        protection_scope::clear();
        worker_download_sequence_slot().install(nullptr);
        block_download_engine_slot().install(nullptr);
        ExecutorRoad::TearDown();
    }

    remote_ptr fileEvent(E::EventType type, long long id, long long parent, long long eventId = 900)
    {
        remote_ptr e(new RemoteEventEntity(E::Platform));
        e->setEventId(eventId);
        e->setEventType(type);
        e->setTargetId(id);
        e->setParentId(parent);
        e->setTaskId(task);
        return e;
    }

    // A file in Work known to both trees, as after its download.
    long long knownFile(const std::string& name, const std::string& content)
    {
        const long long id = static_cast<long long>(
            platform.tree().add_file(static_cast<std::uint64_t>(workId), name, content, account.id));
        const std::string path = base + "/Work/" + name;
        ruvedtest::write_file(path, content);
        auto node = std::make_unique<FileInfoCustom>();
        node->id = id;
        node->parent_id = workId;
        node->name = name;
        node->size = content.size();
        node->hash = md5methods::hash(content.data(), content.size());
        recordDownloadedFile(task, path, std::move(node));
        return id;
    }

    std::size_t queuedFolderCreations(long long folder) const
    {
        std::size_t n = 0;
        for (const remote_ptr& e : manager->remoteEvents())
            n += e->getEventType() == E::AddDir && e->getTargetId() == folder;
        return n;
    }

    // A file added on the platform in Work, fetched down the whole road;
    // its path on disk (empty when it did not arrive).
    std::string downloadNew(const std::string& name, const std::string& content)
    {
        const long long id = static_cast<long long>(
            platform.tree().add_file(static_cast<std::uint64_t>(workId), name, content, account.id));
        const remote_ptr e = fileEvent(E::AddFile, id, workId);
        const std::string path = base + "/Work/" + name;
        if (!worker.remoteFileCreated(e) || !download(e) || ruvedtest::read_file(path) != content)
            return "";
        return path;
    }

    LocalEventEntity watcherAddition(const std::string& path) const
    {
        LocalEventEntity event(LocalEventEntity::Watcher);
        event.setTaskId(task);
        event.setSourcePath(path);
        event.setEventType(LocalEventEntity::Add);
        event.setIsFile(true);
        return event;
    }

    bool download(const remote_ptr& event)
    {
        block_download_engine_slot().install(std::make_shared<block_download_product>());
        worker_download_sequence_slot().install(std::make_shared<download_sequence>());
        FileTransferThread transfer;
        EXPECT_TRUE(transfer.setRemoteEvent(event));
        transfer.start();
        EXPECT_TRUE(transfer.wait(60000));
        return transfer.downloadSuccess();
    }
};

TEST_F(RemoteFileRoad, FileInAnUnknownFolderWaitsForOnePriorityFolderEventThenDownloads)
{
    const long long fresh = static_cast<long long>(
        platform.tree().add_folder(static_cast<std::uint64_t>(root), "Fresh", account.id));
    const long long id = static_cast<long long>(
        platform.tree().add_file(static_cast<std::uint64_t>(fresh), "notes.txt", "remote notes", account.id));
    const remote_ptr e = fileEvent(E::AddFile, id, fresh);

    EXPECT_FALSE(worker.remoteFileCreated(e));
    EXPECT_TRUE(e->isDelayedEvent());
    EXPECT_FALSE(e->getStatus());
    ASSERT_EQ(queuedFolderCreations(fresh), 1u);
    for (const remote_ptr& q : manager->remoteEvents()) {
        if (q->getEventType() == E::AddDir) {
            EXPECT_TRUE(q->getPriority());
        }
    }

    // A second run while the folder event is pending queues nothing more.
    EXPECT_FALSE(worker.remoteFileCreated(e));
    EXPECT_EQ(queuedFolderCreations(fresh), 1u);

    // The folder event ran: the remote tree knows the folder.
    ASSERT_EQ(attachRemoteFolder(task, fresh, root), 0);
    EXPECT_TRUE(worker.remoteFileCreated(e)) << "error type " << e->getErrorType();
    EXPECT_FALSE(e->getStatus());
    ASSERT_NE(e->getFileTarget(), nullptr);
    EXPECT_EQ(e->getFullPath(), base + "/Fresh/notes.txt");

    EXPECT_TRUE(download(e));
    EXPECT_EQ(ruvedtest::read_file(base + "/Fresh/notes.txt"), "remote notes");
    EXPECT_EQ(badge(base + "/Fresh/notes.txt"), FileStatus::Ok);
}

TEST_F(RemoteFileRoad, FileWithoutDownloadRightIsFinishedWithoutDownload)
{
    const long long id = static_cast<long long>(
        platform.tree().add_file(static_cast<std::uint64_t>(workId), "secret.txt", "x", account.id));
    ruvedtest::NodeRights rights;
    rights.download = false;
    platform.tree().set_rights(static_cast<std::uint64_t>(id), account.id, rights, account.id);
    const remote_ptr e = fileEvent(E::AddFile, id, workId);

    EXPECT_TRUE(worker.remoteFileCreated(e));
    EXPECT_TRUE(e->getStatus());
    EXPECT_FALSE(e->isDelayedEvent());
}

TEST_F(RemoteFileRoad, FileGoneFromThePlatformIsFinished)
{
    const remote_ptr e = fileEvent(E::AddFile, 987654, workId);

    EXPECT_FALSE(worker.remoteFileCreated(e));
    EXPECT_TRUE(e->getStatus());
    EXPECT_EQ(e->getErrorType(), 2);
}

// The file is created empty and written at once; the creation's record was
// read before the write and its download is still queued when the edit is
// handled. The edit waits for that creation instead of being set aside for
// the delayed reload, and once the creation has landed it brings the
// written version down.
TEST_F(RemoteFileRoad, AnEditWhoseCreationIsStillQueuedWaitsForItThenBringsTheWrittenVersion)
{
    const long long id = static_cast<long long>(
        platform.tree().add_file(static_cast<std::uint64_t>(workId), "late.txt", "", account.id));
    const remote_ptr creation = fileEvent(E::AddFile, id, workId, 900);
    ASSERT_TRUE(worker.remoteFileCreated(creation)) << "error type " << creation->getErrorType();
    manager->addEventToDownloadList(creation, false);
    ASSERT_TRUE(manager->hasRemoteFileEventCreation(id, false));
    ASSERT_TRUE(platform.tree().write_file(static_cast<std::uint64_t>(id), "written at once", "2002"));

    const remote_ptr edit = fileEvent(E::ModFile, id, workId, 901);
    EXPECT_FALSE(worker.remoteFileModified(edit));
    EXPECT_FALSE(edit->isDelayedEvent()) << "not set aside for the delayed reload";
    EXPECT_FALSE(edit->getStatus());
    EXPECT_EQ(edit->getHoldKind(), RemoteEventEntity::HoldKind::Creation);

    // The creation lands with the version it read.
    ASSERT_TRUE(download(creation));
    EXPECT_EQ(ruvedtest::read_file(base + "/Work/late.txt"), "");
    // Taken up again, the edit brings the written version.
    edit->setHeldPath({});
    ASSERT_TRUE(worker.remoteFileModified(edit)) << "error type " << edit->getErrorType();
    EXPECT_TRUE(download(edit));
    EXPECT_EQ(ruvedtest::read_file(base + "/Work/late.txt"), "written at once");
}

TEST_F(RemoteFileRoad, RenamedFileLockedBySomeoneElseMovesAndStaysProtected)
{
    const long long id = knownFile("plan.txt", "plan");
    const std::string oldPath = base + "/Work/plan.txt";
    ASSERT_TRUE(brindlecovelocks::get_instance()->lock(oldPath, false, "someone", false));
    platform.tree().rename(static_cast<std::uint64_t>(id), "plan-v2.txt", account.id);
    const remote_ptr e = fileEvent(E::ModFile, id, workId);

    EXPECT_TRUE(worker.remoteFileModified(e));

    const std::string newPath = base + "/Work/plan-v2.txt";
    EXPECT_FALSE(boost::filesystem::exists(oldPath));
    EXPECT_EQ(ruvedtest::read_file(newPath), "plan");
    EXPECT_EQ(e->getFullPath(), newPath);
    EXPECT_EQ(brindlecovelocks::get_instance()->get_lock_info(newPath), LockType::LockedBySomeoneElse);
    bool immutable = false;
    EXPECT_TRUE(macoswrapper::has_immutable_flag(newPath, immutable));
    EXPECT_TRUE(immutable) << "writes stay refused to an unprivileged user";
    brindlecovelocks::get_instance()->unlock(newPath);
}

TEST_F(RemoteFileRoad, RemoteDeleteRemovesAnUnchangedCopy)
{
    const long long id = knownFile("old.txt", "old");
    const remote_ptr e = fileEvent(E::DelFile, id, workId);

    EXPECT_TRUE(worker.remoteFileDeleted(e));

    EXPECT_FALSE(boost::filesystem::exists(base + "/Work/old.txt"));
    EXPECT_EQ(folders_manager::get_instance()->get_file_parent_folder(task, id, false), 0);
}

TEST_F(RemoteFileRoad, RemoteDeleteKeepsALocallyEditedCopy)
{
    const long long id = knownFile("draft.txt", "first");
    ruvedtest::write_file(base + "/Work/draft.txt", "edited since");
    const remote_ptr e = fileEvent(E::DelFile, id, workId);

    EXPECT_TRUE(worker.remoteFileDeleted(e));

    EXPECT_EQ(ruvedtest::read_file(base + "/Work/draft.txt"), "edited since");
    EXPECT_EQ(folders_manager::get_instance()->get_file_absolute_path(task, id, true), "");
    EXPECT_EQ(folders_manager::get_instance()->get_file_parent_folder(task, id, false), 0);
}

// The coordinator keeps the event until the hold of the path it names ends.
TEST_F(RemoteFileRoad, RemoteDeleteDuringATransferWaitsForItsPathWithErrorThirtyOne)
{
    const long long id = knownFile("busy.txt", "busy");
    const std::string path = base + "/Work/busy.txt";
    ASSERT_TRUE(internal_locks::get_instance()->lock(path, internal_locks::download));
    const remote_ptr e = fileEvent(E::DelFile, id, workId);

    EXPECT_FALSE(worker.remoteFileDeleted(e));

    internal_locks::get_instance()->unlock(path);
    EXPECT_EQ(e->getErrorType(), 31);
    EXPECT_EQ(e->getHeldPath(), path);
    EXPECT_FALSE(e->getStatus());
    EXPECT_TRUE(boost::filesystem::exists(path));

    // Tried again with the path free: it names no hold.
    e->setHeldPath({});
    EXPECT_TRUE(worker.remoteFileDeleted(e));
    EXPECT_TRUE(e->getHeldPath().empty());
    EXPECT_FALSE(boost::filesystem::exists(path));
}

TEST_F(RemoteFileRoad, RemoteDeleteOfAFileNeverDownloadedLeavesTheRemoteTree)
{
    const long long id = knownFile("ghost.txt", "ghost");
    folders_manager::get_instance()->remove_file_from_local_list(task, id, delete_option::delete_on_disk);
    ASSERT_NE(folders_manager::get_instance()->get_file_parent_folder(task, id, false), 0);
    const remote_ptr e = fileEvent(E::DelFile, id, workId);

    worker.remoteFileDeleted(e);

    EXPECT_TRUE(e->getStatus());
    EXPECT_EQ(folders_manager::get_instance()->get_file_parent_folder(task, id, false), 0);
}

TEST_F(RemoteFileRoad, RemoteDeleteOutsideTheTaskChangesNothing)
{
    const remote_ptr e = fileEvent(E::DelFile, 123, 424242);
    EXPECT_TRUE(worker.remoteFileDeleted(e));
    EXPECT_FALSE(e->getStatus());
}

// The coordinator receives the counter events of the download road.
struct CounterEventsToCoordinator
{
    explicit CounterEventsToCoordinator(EventManager* manager) { engine_services::install(manager); }
    ~CounterEventsToCoordinator() { engine_services::uninstall(); }
    CounterEventsToCoordinator(const CounterEventsToCoordinator&) = delete;
    CounterEventsToCoordinator& operator=(const CounterEventsToCoordinator&) = delete;
};

std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : boost::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(RemoteFileRoad, EchoOfTheClientsOwnUploadLeavesTheNextEditQueued)
{
    const CounterEventsToCoordinator counters(manager.get());
    const long long id = knownFile("report.txt", "as sent");
    const std::string path = base + "/Work/report.txt";
    const remote_ptr echo = fileEvent(E::ModFile, id, workId);

    ASSERT_TRUE(worker.remoteFileModified(echo));
    EXPECT_TRUE(download(echo));
    EXPECT_EQ(ruvedtest::read_file(path), "as sent");

    // The user saves again: the watcher reports the write as an addition.
    ruvedtest::write_file(path, "edited right after");
    LocalEventEntity edit(LocalEventEntity::Watcher);
    edit.setTaskId(task);
    edit.setSourcePath(path);
    edit.setEventType(LocalEventEntity::Add);
    edit.setIsFile(true);
    manager->addLocalEvent(edit);

    std::vector<std::string> queued;
    for (const local_ptr& e : manager->localEvents())
        queued.push_back(e->getSourcePath());
    EXPECT_EQ(queued, std::vector<std::string>{path});
    for (const local_ptr& e : manager->counterEvents())
        EXPECT_NE(e->getSourcePath(), path) << "left announced: type " << e->getEventType();
}

std::vector<std::string> queuedPaths(const EventManager& manager)
{
    std::vector<std::string> queued;
    for (const local_ptr& e : manager.localEvents())
        queued.push_back(e->getSourcePath());
    return queued;
}

// A file new on the platform downloaded while no watcher runs (as in a first
// synchronisation): its announcement stands, no echo will take it.
TEST_F(RemoteFileRoad, EditRightAfterADownloadNoWatcherSawIsQueued)
{
    const CounterEventsToCoordinator counters(manager.get());
    const std::string path = downloadNew("plan.txt", "from the platform");
    ASSERT_FALSE(path.empty());

    ruvedtest::write_file(path, "edited by the user at once");
    manager->addLocalEvent(watcherAddition(path));

    EXPECT_EQ(queuedPaths(*manager), std::vector<std::string>{path});
    EXPECT_TRUE(manager->counterEvents().isEmpty()) << "the announcement goes with it";
    EXPECT_FALSE(logged("[RmtE] Evenement retiré par contre-evenement"));
}

TEST_F(RemoteFileRoad, EchoOfADownloadThatFindsTheFileAsWrittenIsSwallowed)
{
    const CounterEventsToCoordinator counters(manager.get());
    const std::string path = downloadNew("plan.txt", "from the platform");
    ASSERT_FALSE(path.empty());

    manager->addLocalEvent(watcherAddition(path));

    EXPECT_TRUE(queuedPaths(*manager).empty());
    // The next change of the file is the user's.
    ruvedtest::write_file(path, "edited later");
    manager->addLocalEvent(watcherAddition(path));
    EXPECT_EQ(queuedPaths(*manager), std::vector<std::string>{path});
}

TEST_F(RemoteFileRoad, DownloadOfTheLastSynchronisedVersionKeepsANewerEditOnDisk)
{
    const CounterEventsToCoordinator counters(manager.get());
    const long long id = knownFile("essay.txt", "version sent");
    const std::string path = base + "/Work/essay.txt";
    ruvedtest::write_file(path, "newer edit not sent yet");
    const remote_ptr echo = fileEvent(E::ModFile, id, workId);

    ASSERT_TRUE(worker.remoteFileModified(echo));
    EXPECT_TRUE(download(echo));

    EXPECT_EQ(ruvedtest::read_file(path), "newer edit not sent yet");
    EXPECT_EQ(entries(base + "/Work"), std::vector<std::string>{"essay.txt"}) << "no conflict copy";
    EXPECT_TRUE(manager->counterEvents().isEmpty());
}

TEST_F(RemoteFileRoad, RenamedFileStillAnnouncesBothEndsOfItsMove)
{
    const CounterEventsToCoordinator counters(manager.get());
    const long long id = knownFile("old-name.txt", "text");
    platform.tree().rename(static_cast<std::uint64_t>(id), "new-name.txt", account.id);
    const remote_ptr e = fileEvent(E::ModFile, id, workId);

    ASSERT_TRUE(worker.remoteFileModified(e));

    std::set<std::pair<std::string, int>> announced;
    for (const local_ptr& c : manager->counterEvents())
        announced.emplace(c->getSourcePath(), c->getEventType());
    const std::set<std::pair<std::string, int>> expected{
        {base + "/Work/old-name.txt", LocalEventEntity::Delete},
        {base + "/Work/new-name.txt", LocalEventEntity::Add}};
    EXPECT_EQ(announced, expected);
}

// The watcher reports the client's own rename as a move, which takes neither
// of its announcements: the one of the new name stands. An addition there
// is its echo only while the file is as the move left it.
TEST_F(RemoteFileRoad, EditOfAFileRenamedOnThePlatformIsQueuedWhileItsAnnouncementStands)
{
    const CounterEventsToCoordinator counters(manager.get());
    const long long id = knownFile("old-name.txt", "text");
    platform.tree().rename(static_cast<std::uint64_t>(id), "new-name.txt", account.id);
    ASSERT_TRUE(worker.remoteFileModified(fileEvent(E::ModFile, id, workId)));
    const std::string path = base + "/Work/new-name.txt";

    ruvedtest::write_file(path, "edited by the user at once");
    manager->addLocalEvent(watcherAddition(path));

    EXPECT_EQ(queuedPaths(*manager), std::vector<std::string>{path});
    EXPECT_FALSE(logged("[RmtE] Evenement retiré par contre-evenement"));
}

TEST_F(RemoteFileRoad, AdditionOfAFileRenamedOnThePlatformFoundAsMovedIsSwallowed)
{
    const CounterEventsToCoordinator counters(manager.get());
    const long long id = knownFile("old-name.txt", "text");
    platform.tree().rename(static_cast<std::uint64_t>(id), "new-name.txt", account.id);
    ASSERT_TRUE(worker.remoteFileModified(fileEvent(E::ModFile, id, workId)));

    manager->addLocalEvent(watcherAddition(base + "/Work/new-name.txt"));

    EXPECT_TRUE(queuedPaths(*manager).empty());
}

// The user deletes the file while the client asks the platform about it:
// the watcher's report of that deletion reaches the local queue.
class DeletedWhileThePlatformIsAsked : public RemoteFileRoad
{
protected:
    // The first read of a file's record runs `during` before it is answered.
    void holdTheFileRead(std::function<void()> during)
    {
        platform.script("GET", "/api/file/{id}", {ruvedtest::FaultStep::held(std::move(during))});
    }

    void userDeletes(const std::string& path)
    {
        boost::filesystem::remove(path);
        LocalEventEntity deletion(LocalEventEntity::Watcher);
        deletion.setTaskId(task);
        deletion.setSourcePath(path);
        deletion.setEventType(LocalEventEntity::Delete);
        deletion.setIsFile(true);
        manager->addLocalEvent(deletion);
    }

    bool deletionQueued(const std::string& path) const
    {
        for (const local_ptr& e : manager->localEvents())
            if (e->getSourcePath() == path && e->getEventType() == LocalEventEntity::Delete)
                return true;
        return false;
    }
};

TEST_F(DeletedWhileThePlatformIsAsked, ContentChangeLeavesTheDeletionQueued)
{
    const CounterEventsToCoordinator counters(manager.get());
    const long long id = knownFile("minutes.txt", "first");
    const std::string path = base + "/Work/minutes.txt";
    platform.tree().write_file(static_cast<std::uint64_t>(id), "second", "2002");
    holdTheFileRead([&] { userDeletes(path); });

    EXPECT_TRUE(worker.remoteFileModified(fileEvent(E::ModFile, id, workId)));

    EXPECT_TRUE(deletionQueued(path)) << "taken for the client's own change";
    EXPECT_TRUE(manager->counterEvents().isEmpty());
}

TEST_F(DeletedWhileThePlatformIsAsked, RenameThatCannotMoveTheFileLeavesTheDeletionQueued)
{
    const CounterEventsToCoordinator counters(manager.get());
    const long long id = knownFile("agenda.txt", "agenda");
    const std::string path = base + "/Work/agenda.txt";
    platform.tree().rename(static_cast<std::uint64_t>(id), "agenda-2.txt", "2002");
    holdTheFileRead([&] { userDeletes(path); });

    EXPECT_FALSE(worker.remoteFileModified(fileEvent(E::ModFile, id, workId)));

    EXPECT_TRUE(deletionQueued(path)) << "taken for the client's own change";
    EXPECT_TRUE(manager->counterEvents().isEmpty()) << "a failed move leaves nothing announced";
    EXPECT_FALSE(boost::filesystem::exists(base + "/Work/agenda-2.txt"));
}

// The record reads and downloads of many files in a row: each road keeps
// its platform client, so one connection carries them instead of one each.
class KeptConnections : public RemoteFileRoad
{
protected:
    // The connections that carried the requests from `first` on whose target
    // starts with `path` and, when given, holds `part`.
    std::set<int> connectionsOf(std::size_t first, const std::string& path,
                                const std::string& part = "") const
    {
        std::set<int> used;
        const std::vector<ruvedtest::RecordedRequest> all = platform.requests();
        for (std::size_t i = first; i < all.size(); ++i)
            if (all[i].target.rfind(path, 0) == 0 &&
                (part.empty() || all[i].target.find(part) != std::string::npos))
                used.insert(all[i].connection);
        return used;
    }

    std::vector<remote_ptr> createdFiles(int count)
    {
        std::vector<remote_ptr> events;
        for (int i = 0; i < count; ++i) {
            const std::string name = "file" + std::to_string(i) + ".txt";
            const long long id = static_cast<long long>(platform.tree().add_file(
                static_cast<std::uint64_t>(workId), name, "content " + name, account.id));
            events.push_back(fileEvent(E::AddFile, id, workId, 900 + i));
        }
        return events;
    }
};

TEST_F(KeptConnections, RecordsOfSeveralCreatedFilesAreReadOverOneConnection)
{
    const std::vector<remote_ptr> events = createdFiles(3);
    const std::size_t first = platform.requests().size();
    for (const remote_ptr& e : events)
        EXPECT_TRUE(worker.remoteFileCreated(e)) << "error type " << e->getErrorType();
    EXPECT_EQ(connectionsOf(first, "/api/file/").size(), 1u);
}

TEST_F(KeptConnections, OneTransferWorkerDownloadsSeveralFilesOverOneConnection)
{
    const std::vector<remote_ptr> events = createdFiles(3);
    for (const remote_ptr& e : events)
        ASSERT_TRUE(worker.remoteFileCreated(e)) << "error type " << e->getErrorType();
    block_download_engine_slot().install(std::make_shared<block_download_product>());
    worker_download_sequence_slot().install(std::make_shared<download_sequence>());
    const std::size_t first = platform.requests().size();
    FileTransferThread transfer;
    for (const remote_ptr& e : events) {
        ASSERT_TRUE(transfer.setRemoteEvent(e));
        transfer.start();
        ASSERT_TRUE(transfer.wait(60000));
        EXPECT_TRUE(transfer.downloadSuccess());
        transfer.cleanEvent();
        EXPECT_EQ(ruvedtest::read_file(e->getFullPath()), "content " + e->getFileName());
    }
    EXPECT_EQ(connectionsOf(first, "/api/file/", "/download").size(), 1u);
}

// The remote thread names the next event: a file creation has the next
// file's record read while it runs, on a connection of the read-ahead's own.
class RecordsReadAhead : public KeptConnections
{
protected:
    // The record reads ("/api/file/guid-..." or "/api/file/N") from `first` on.
    std::vector<ruvedtest::RecordedRequest> recordReads(std::size_t first) const
    {
        std::vector<ruvedtest::RecordedRequest> reads;
        const std::vector<ruvedtest::RecordedRequest> all = platform.requests();
        for (std::size_t i = first; i < all.size(); ++i)
            if (all[i].method == "GET" && all[i].target.rfind("/api/file/", 0) == 0 &&
                all[i].target.find("/download") == std::string::npos)
                reads.push_back(all[i]);
        return reads;
    }

    // The listings of that folder asked from `first` on.
    std::size_t listingsOf(std::size_t first, long long folder) const
    {
        const std::string target = "/api/folder/" + std::to_string(folder) + "?";
        std::size_t count = 0;
        const std::vector<ruvedtest::RecordedRequest> all = platform.requests();
        for (std::size_t i = first; i < all.size(); ++i)
            count += all[i].method == "GET" && all[i].target.rfind(target, 0) == 0 ? 1 : 0;
        return count;
    }

    // Created files spread over Work and `more` folders known to the remote
    // tree, one after the other: no folder has several in a row.
    std::vector<remote_ptr> createdFilesAcross(int count, int more)
    {
        std::vector<long long> folders{workId};
        for (int f = 0; f < more; ++f) {
            const long long id = static_cast<long long>(platform.tree().add_folder(
                static_cast<std::uint64_t>(root), "Spread" + std::to_string(f), account.id));
            EXPECT_EQ(attachRemoteFolder(task, id, root), 0);
            folders.push_back(id);
        }
        std::vector<remote_ptr> events;
        for (int i = 0; i < count; ++i) {
            const long long folder = folders[static_cast<std::size_t>(i) % folders.size()];
            const std::string name = "file" + std::to_string(i) + ".txt";
            const long long id = static_cast<long long>(platform.tree().add_file(
                static_cast<std::uint64_t>(folder), name, "content " + name, account.id));
            events.push_back(fileEvent(E::AddFile, id, folder, 900 + i));
        }
        return events;
    }

    // Each event handled as the remote thread hands them: the next ones named.
    void handleInTurn(const std::vector<remote_ptr>& events)
    {
        for (std::size_t i = 0; i < events.size(); ++i) {
            QList<remote_ptr> next;
            for (std::size_t j = i + 1; j < events.size() && next.size() < EventWorker::RECORDS_AHEAD; ++j)
                next.append(events[j]);
            worker.setNextRemoteEvents(next);
            EXPECT_TRUE(worker.remoteFileCreated(events[i])) << "error type " << events[i]->getErrorType();
        }
        worker.forgetNextRemoteEvent();
    }
};

TEST_F(RecordsReadAhead, EachFileGetsItsOwnRecordReadOnceAndTheNextOnesAheadOnAnotherConnection)
{
    const std::vector<remote_ptr> events = createdFiles(4);
    const std::size_t first = platform.requests().size();
    for (std::size_t i = 0; i < events.size(); ++i) {
        worker.setNextRemoteEvent(i + 1 < events.size() ? events[i + 1] : remote_ptr());
        EXPECT_TRUE(worker.remoteFileCreated(events[i])) << "error type " << events[i]->getErrorType();
        ASSERT_NE(events[i]->getFileTarget(), nullptr);
        EXPECT_EQ(events[i]->getFileTarget()->name, "file" + std::to_string(i) + ".txt");
        EXPECT_EQ(events[i]->getFullPath(), base + "/Work/file" + std::to_string(i) + ".txt");
    }
    worker.forgetNextRemoteEvent();
    const std::vector<ruvedtest::RecordedRequest> reads = recordReads(first);
    EXPECT_EQ(reads.size(), events.size());
    // The first file's record is the handler's own read (a read ahead of the
    // second may reach the platform before it), the others were read ahead
    // (the next ask comes while a read is on its way: a second reader may take it).
    const std::string ownTarget = "/api/file/" + std::to_string(events[0]->getTargetId());
    const auto own =
        std::find_if(reads.begin(), reads.end(), [&ownTarget](const ruvedtest::RecordedRequest& r) {
            return r.target.rfind(ownTarget, 0) == 0 &&
                   (r.target.size() == ownTarget.size() ||
                    !std::isdigit(static_cast<unsigned char>(r.target[ownTarget.size()])));
        });
    ASSERT_NE(own, reads.end());
    std::set<int> connections;
    for (auto read = reads.begin(); read != reads.end(); ++read) {
        if (read == own)
            continue;
        EXPECT_NE(read->connection, own->connection) << read->target;
        connections.insert(read->connection);
    }
    EXPECT_GE(connections.size(), 1u);
    EXPECT_LE(connections.size(), static_cast<std::size_t>(EventWorker::RECORD_READERS));
}

TEST_F(RecordsReadAhead, SeveralNextFilesHaveTheirRecordsReadAheadOnSeveralConnectionsEachOnce)
{
    // Never three of one folder among the next ones: no folder is listed.
    const std::vector<remote_ptr> events = createdFilesAcross(12, 3);
    const std::size_t first = platform.requests().size();
    handleInTurn(events);
    for (std::size_t i = 0; i < events.size(); ++i) {
        ASSERT_NE(events[i]->getFileTarget(), nullptr);
        EXPECT_EQ(events[i]->getFileTarget()->name, "file" + std::to_string(i) + ".txt");
    }
    const std::vector<ruvedtest::RecordedRequest> reads = recordReads(first);
    std::multiset<std::string> targets;
    std::set<int> connections;
    for (const ruvedtest::RecordedRequest& read : reads) {
        targets.insert(read.target);
        connections.insert(read.connection);
    }
    EXPECT_EQ(reads.size(), events.size());
    EXPECT_EQ(std::set<std::string>(targets.begin(), targets.end()).size(), events.size())
        << "each read once";
    // The handler's own read and at most one connection per reader.
    EXPECT_GE(connections.size(), 2u);
    EXPECT_LE(connections.size(), 1u + static_cast<std::size_t>(EventWorker::RECORD_READERS));
    EXPECT_EQ(listingsOf(first, workId), 0u);
}

TEST_F(RecordsReadAhead, ARecordReadAheadAndNotTakenIsForgottenAndReadAgainWhenItsTurnComes)
{
    const std::vector<remote_ptr> events = createdFiles(2);
    worker.setNextRemoteEvent(events[1]);
    ASSERT_TRUE(worker.remoteFileCreated(events[0]));
    // The run ends before the second event; the platform renames the file meanwhile.
    worker.forgetNextRemoteEvent();
    ASSERT_TRUE(platform.tree().rename(static_cast<std::uint64_t>(events[1]->getTargetId()), "renamed.txt",
                                       account.id));
    const std::size_t first = platform.requests().size();
    EXPECT_TRUE(worker.remoteFileCreated(events[1]));
    EXPECT_EQ(recordReads(first).size(), 1u);
    ASSERT_NE(events[1]->getFileTarget(), nullptr);
    EXPECT_EQ(events[1]->getFileTarget()->name, "renamed.txt");
}

TEST_F(RecordsReadAhead, AFileGoneWhenItsRecordIsReadAheadIsFinishedAsWhenReadInTurn)
{
    const std::vector<remote_ptr> events = createdFiles(2);
    ASSERT_TRUE(platform.tree().remove(static_cast<std::uint64_t>(events[1]->getTargetId()), account.id));
    worker.setNextRemoteEvent(events[1]);
    ASSERT_TRUE(worker.remoteFileCreated(events[0]));
    worker.setNextRemoteEvent(remote_ptr());
    EXPECT_FALSE(worker.remoteFileCreated(events[1]));
    EXPECT_TRUE(events[1]->getStatus());
    EXPECT_EQ(events[1]->getErrorType(), 2);
    worker.forgetNextRemoteEvent();
}

TEST_F(RecordsReadAhead, NothingIsReadAheadForAnEventThatIsNoFileCreation)
{
    const std::vector<remote_ptr> events = createdFiles(1);
    const long long known = knownFile("known.txt", "known");
    const std::size_t first = platform.requests().size();
    worker.setNextRemoteEvent(fileEvent(E::ModFile, known, workId, 950));
    ASSERT_TRUE(worker.remoteFileCreated(events[0]));
    worker.forgetNextRemoteEvent();
    EXPECT_EQ(recordReads(first).size(), 1u);
}

// Created files of one folder arriving together: their records come from one
// listing of the folder, a snapshot like a read ahead, with a life of its own.
TEST_F(RecordsReadAhead, CreatedFilesOfOneFolderArrivingTogetherTakeTheirRecordsFromOneListing)
{
    const std::vector<remote_ptr> events = createdFiles(12);
    const std::size_t first = platform.requests().size();
    handleInTurn(events);
    for (std::size_t i = 0; i < events.size(); ++i) {
        const FileInfoCustom* const target = events[i]->getFileTarget();
        ASSERT_NE(target, nullptr) << i;
        const std::string name = "file" + std::to_string(i) + ".txt";
        const std::string content = "content " + name;
        const std::optional<ruvedtest::PlatformNode> node =
            platform.tree().node(static_cast<std::uint64_t>(events[i]->getTargetId()));
        ASSERT_TRUE(node.has_value());
        EXPECT_EQ(target->id, events[i]->getTargetId());
        EXPECT_EQ(target->name, name);
        EXPECT_EQ(target->parent_id, workId);
        EXPECT_EQ(target->size, content.size());
        EXPECT_EQ(target->hash, md5methods::hash(content.data(), content.size()));
        EXPECT_EQ(target->guid.toStdString(), node->guid);
        EXPECT_TRUE(target->can_download);
        EXPECT_EQ(target->lock, nullptr);
        EXPECT_EQ(events[i]->getFullPath(), base + "/Work/" + name);
    }
    const std::size_t listings = listingsOf(first, workId);
    const std::size_t reads = recordReads(first).size();
    EXPECT_GE(listings, 1u);
    // Only a run slower than a listing's life lists again, and then only the
    // last two files (fewer than three left in view) are read one by one.
    EXPECT_LE(reads, 2u);
    EXPECT_LT(listings + reads, events.size() / 2);
}

// A folder created on the platform with files in it: the listing read to
// attach the folder gives the records of the files that come next; the
// folder is not listed again for them.
TEST_F(RecordsReadAhead, FilesOfAFolderJustAttachedTakeTheirRecordsFromItsListing)
{
    const long long fresh = static_cast<long long>(
        platform.tree().add_folder(static_cast<std::uint64_t>(workId), "Fresh", account.id));
    std::vector<remote_ptr> files;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "new" + std::to_string(i) + ".txt";
        const long long id = static_cast<long long>(
            platform.tree().add_file(static_cast<std::uint64_t>(fresh), name, "content " + name, account.id));
        files.push_back(fileEvent(E::AddFile, id, fresh, 950 + i));
    }
    const remote_ptr folder = fileEvent(E::AddDir, fresh, workId, 949);
    const std::size_t first = platform.requests().size();
    QList<remote_ptr> next;
    for (std::size_t i = 0; i < files.size() && next.size() < EventWorker::RECORDS_AHEAD; ++i)
        next.append(files[i]);
    worker.setNextRemoteEvents(next);
    ASSERT_TRUE(worker.remoteFolderCreated(folder)) << "error type " << folder->getErrorType();
    handleInTurn(files);

    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileInfoCustom* const target = files[i]->getFileTarget();
        ASSERT_NE(target, nullptr) << i;
        EXPECT_EQ(target->name, "new" + std::to_string(i) + ".txt");
        EXPECT_EQ(target->parent_id, fresh);
        EXPECT_FALSE(target->guid.isEmpty());
        EXPECT_EQ(files[i]->getFullPath(), base + "/Work/Fresh/new" + std::to_string(i) + ".txt");
    }
    EXPECT_EQ(listingsOf(first, fresh), 1u) << "only the attach's own listing";
    EXPECT_EQ(recordReads(first).size(), 0u);
}

// A few files added to a folder the trees already know to be large are read
// one by one: a listing of the whole folder would bring every entry for them.
TEST_F(RecordsReadAhead, AFewFilesAddedToALargeKnownFolderAreReadWithoutListingIt)
{
    for (std::size_t i = 0; i <= EventWorker::LISTED_ALWAYS_UP_TO; ++i)
        knownFile("known" + std::to_string(i) + ".txt", "k");
    const std::vector<remote_ptr> events = createdFiles(4);
    const std::size_t first = platform.requests().size();
    handleInTurn(events);
    for (const remote_ptr& e : events)
        ASSERT_NE(e->getFileTarget(), nullptr) << e->getTargetId();
    EXPECT_EQ(listingsOf(first, workId), 0u);
    EXPECT_EQ(recordReads(first).size(), events.size());
}

// The cache's guid no longer on the platform: the listing has no such entry,
// the file's own read by that guid answers, as without the listing.
TEST_F(RecordsReadAhead, AFileTheListingHoldsUnderAnotherGuidIsReadOnItsOwn)
{
    const std::vector<remote_ptr> events = createdFiles(4);
    FileInfoCustom row;
    row.id = events[2]->getTargetId();
    row.parent_id = workId;
    row.name = "file2.txt";
    row.guid = "guid-elsewhere";
    ASSERT_TRUE(db->add_file(&row, task, false, true));
    const std::size_t first = platform.requests().size();
    for (std::size_t i = 0; i < events.size(); ++i) {
        QList<remote_ptr> next;
        for (std::size_t j = i + 1; j < events.size(); ++j)
            next.append(events[j]);
        worker.setNextRemoteEvents(next);
        EXPECT_EQ(worker.remoteFileCreated(events[i]), i != 2) << i;
    }
    worker.forgetNextRemoteEvent();
    EXPECT_TRUE(events[2]->getStatus());
    EXPECT_EQ(events[2]->getErrorType(), 2) << "the platform's own 404";
    const std::vector<ruvedtest::RecordedRequest> reads = recordReads(first);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].target.rfind("/api/file/guid-elsewhere", 0), 0u) << reads[0].target;
    EXPECT_EQ(listingsOf(first, workId), 1u);
}

// The read ahead on its own, with a clock of the test's.
class FolderListings : public RecordsReadAhead
{
protected:
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    record_readahead ahead{EventWorker::RECORDS_AHEAD, EventWorker::RECORD_READERS, [this] { return now; }};

    bool listed(long long file, file_record& answer, const QString& guid = {})
    {
        return ahead.take_listed(file, task, workId, guid, answer);
    }
};

TEST_F(FolderListings, AListingAnswersForTheFilesItHoldsAndNotForOneMadeAfterIt)
{
    const std::vector<remote_ptr> events = createdFiles(3);
    const std::size_t first = platform.requests().size();
    ahead.ask_folder(workId, task);
    EXPECT_TRUE(ahead.covers(workId, task));
    file_record answer;
    ASSERT_TRUE(listed(events[1]->getTargetId(), answer));
    EXPECT_EQ(answer.status, Ok);
    ASSERT_NE(answer.record, nullptr);
    EXPECT_EQ(answer.record->name, "file1.txt");
    EXPECT_EQ(answer.record->parent, nullptr);

    const long long late = static_cast<long long>(
        platform.tree().add_file(static_cast<std::uint64_t>(workId), "late.txt", "late", account.id));
    EXPECT_FALSE(listed(late, answer));
    // Asked again within its life, the folder is not listed again.
    ahead.ask_folder(workId, task);
    EXPECT_FALSE(listed(late, answer));
    EXPECT_TRUE(listed(events[2]->getTargetId(), answer));
    EXPECT_FALSE(ahead.take_listed(events[0]->getTargetId(), task, workId + 1000, {}, answer))
        << "another folder's listing was never read";
    EXPECT_EQ(listingsOf(first, workId), 1u);
    EXPECT_TRUE(recordReads(first).empty());
}

TEST_F(FolderListings, AnEntryIsFoundByTheCachedGuidAndOnlyWhenItMayBeDownloaded)
{
    const std::vector<remote_ptr> events = createdFiles(2);
    ruvedtest::NodeRights rights;
    rights.download = false;
    ASSERT_TRUE(platform.tree().set_rights(static_cast<std::uint64_t>(events[1]->getTargetId()), account.id,
                                           rights, account.id));
    const std::string guid = platform.tree().node(static_cast<std::uint64_t>(events[0]->getTargetId()))->guid;
    ahead.ask_folder(workId, task);
    file_record answer;
    ASSERT_TRUE(listed(events[0]->getTargetId(), answer, QString::fromStdString(guid)));
    EXPECT_EQ(answer.record->id, events[0]->getTargetId());
    EXPECT_FALSE(listed(events[0]->getTargetId(), answer, "guid-elsewhere"));
    EXPECT_FALSE(listed(events[1]->getTargetId(), answer))
        << "the file's own read tells a refused download from a missing right";
}

TEST_F(FolderListings, AListingPastItsLifeAnswersNoMoreAndTheFolderIsListedAgain)
{
    const std::vector<remote_ptr> events = createdFiles(2);
    const std::size_t first = platform.requests().size();
    ahead.ask_folder(workId, task);
    file_record answer;
    ASSERT_TRUE(listed(events[0]->getTargetId(), answer));
    ASSERT_TRUE(platform.tree().rename(static_cast<std::uint64_t>(events[1]->getTargetId()), "renamed.txt",
                                       account.id));
    now += record_readahead::SNAPSHOT_LIFE - std::chrono::milliseconds(1);
    ASSERT_TRUE(listed(events[1]->getTargetId(), answer));
    EXPECT_EQ(answer.record->name, "file1.txt") << "a snapshot, as a read ahead is";
    now += std::chrono::milliseconds(1);
    EXPECT_FALSE(ahead.covers(workId, task));
    EXPECT_FALSE(listed(events[1]->getTargetId(), answer));
    ahead.ask_folder(workId, task);
    ASSERT_TRUE(listed(events[1]->getTargetId(), answer));
    EXPECT_EQ(answer.record->name, "renamed.txt");
    EXPECT_EQ(listingsOf(first, workId), 2u);
}

// A file said changed by a later event: what the listing or a read ahead
// holds of it is its older version, never given; its neighbours are.
TEST_F(FolderListings, AFileChangedAfterItsFolderWasListedOrItsRecordReadIsReadAgain)
{
    const std::vector<remote_ptr> events = createdFiles(2);
    const long long changed = events[0]->getTargetId();
    ahead.ask_folder(workId, task);
    ahead.ask(changed, task);
    file_record answer;
    ASSERT_TRUE(listed(events[1]->getTargetId(), answer));
    const std::string later = "written later";
    ASSERT_TRUE(platform.tree().write_file(static_cast<std::uint64_t>(changed), later, account.id));
    now += std::chrono::milliseconds(1);
    ahead.outdate(changed);
    EXPECT_FALSE(listed(changed, answer));
    EXPECT_FALSE(ahead.take(changed, task, answer)) << "the record read ahead before the change";
    EXPECT_TRUE(listed(events[1]->getTargetId(), answer));

    now += record_readahead::SNAPSHOT_LIFE;
    ahead.ask_folder(workId, task);
    ASSERT_TRUE(listed(changed, answer)) << "a listing asked after the change";
    EXPECT_EQ(answer.record->hash, md5methods::hash(later.data(), later.size()));
}

TEST_F(FolderListings, AFolderThatCannotBeListedLeavesItsFilesToTheirOwnReads)
{
    const long long gone = static_cast<long long>(
        platform.tree().add_folder(static_cast<std::uint64_t>(root), "Gone", account.id));
    const long long file = static_cast<long long>(
        platform.tree().add_file(static_cast<std::uint64_t>(gone), "a.txt", "a", account.id));
    ASSERT_TRUE(platform.tree().remove(static_cast<std::uint64_t>(gone), account.id));
    const std::size_t first = platform.requests().size();
    ahead.ask_folder(gone, task);
    file_record answer;
    EXPECT_FALSE(ahead.take_listed(file, task, gone, {}, answer));
    EXPECT_FALSE(ahead.covers(gone, task));
    // Not asked again within the failed listing's life.
    ahead.ask_folder(gone, task);
    EXPECT_FALSE(ahead.take_listed(file, task, gone, {}, answer));
    EXPECT_EQ(listingsOf(first, gone), 1u);
}

// As the engine stops, the readers waiting for asks are ended and joined, not
// left to wait out their idle time into the process's end with their TLS state.
TEST_F(RecordsReadAhead, TheReadersWaitingForAsksEndWhenTheEngineStops)
{
    const std::vector<remote_ptr> events = createdFiles(3);
    // The handler's own connection first: it stays open to the end.
    ASSERT_TRUE(worker.remoteFileCreated(events[0]));
    const std::size_t before = ruvedtest::process_threads();
    worker.setNextRemoteEvent(events[2]);
    ASSERT_TRUE(worker.remoteFileCreated(events[1]));
    worker.setNextRemoteEvent(remote_ptr());
    ASSERT_TRUE(worker.remoteFileCreated(events[2]));
    worker.endIdleRecordReaders();
    // Well before the reader's idle end: only the platform's side of its
    // connection may still be ending.
    EXPECT_TRUE(ruvedtest::threads_back_to(before, 500));
}

// The remote thread's worker lives as long as the process: its reader, ended
// by idleness, leaves no thread ended and never joined when the process ends.
TEST_F(RecordsReadAhead, AReaderLeftIdleUntilTheProcessEndsLeavesNoThreadBehind)
{
    ruvedtest::expect_clean_end([this] {
        const std::vector<remote_ptr> events = createdFiles(3);
        // The handler's own connection first: it stays open to the end.
        if (!worker.remoteFileCreated(events[0]))
            return false;
        const std::size_t before = ruvedtest::process_threads();
        worker.setNextRemoteEvent(events[2]);
        if (!worker.remoteFileCreated(events[1]))
            return false;
        worker.setNextRemoteEvent(remote_ptr());
        if (!worker.remoteFileCreated(events[2]))
            return false;
        // The reader and the platform's side of its connection end once idle.
        if (!ruvedtest::threads_back_to(before))
            return false;
        // The platform's own threads are joined: only the worker is left.
        platform.stop();
        return true;
    });
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace enginetest
