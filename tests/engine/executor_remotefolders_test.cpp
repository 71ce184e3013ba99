// Folders created, renamed, moved and deleted on the fake platform, carried
// out on real folders: markers, sync types, badges, the deletion events a
// move queues and the local work a deletion sends to the Trash.
#include "tests/engine/executor_road_fixture.h"

#include "MiscClasses/md5methods.h"
#include "platform/recording_services.h"
#include "platform/services.h"
#include "storage/selectivesyncstore.h"
#include "tests/engine/known_file.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <sys/stat.h>

namespace fs = boost::filesystem;
using namespace enginetest;
using ruvedtest::write_file;

namespace {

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
        add_task(task, root, true);
    }
    void TearDown() override
    {
        selective_sync_store::install(nullptr);
        set_folder_sync_type_reader(nullptr);
        ExecutorRoad::TearDown();
    }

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
        const long long id = static_cast<long long>(
            platform.tree().add_folder(static_cast<std::uint64_t>(parent), name, account.id));
        EXPECT_TRUE(worker.remoteFolderCreated(folderEvent(E::AddDir, id, parent)));
        return id;
    }

    int storedType(long long folder) { return static_cast<int>(db->getFolderSyncType(task, folder)); }

    // A file known to both trees with the content given.
    void knownFile(long long folder, const std::string& name, const std::string& content)
    {
        const std::string path =
            folders_manager::get_instance()->get_folder_absolute_path(task, folder) + "/" + name;
        write_file(path, content);
        auto record = std::make_unique<FileInfoCustom>();
        record->id = static_cast<long long>(
            platform.tree().add_file(static_cast<std::uint64_t>(folder), name, content, account.id));
        record->name = name;
        record->parent_id = folder;
        record->hash = md5methods::hash(content.data(), content.size());
        record->size = content.size();
        recordKnownFile(task, path, std::move(record));
    }

    std::string trashFiles() const { return std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files"; }

    std::vector<remote_ptr> queuedOf(int type) const
    {
        std::vector<remote_ptr> out;
        for (const remote_ptr& e : manager->remoteEvents())
            if (e->getEventType() == type)
                out.push_back(e);
        return out;
    }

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
    EXPECT_TRUE(fs::exists(path + "/." + std::to_string(id) + ".bcd_cache"));
    EXPECT_EQ(FolderInfoCustom::Full, storedType(id));
    EXPECT_EQ(static_cast<int>(FileStatus::Ok), badge(path));
}

TEST_F(RemoteFolders, PartialParentGivesTheFolderAloneAndOnline)
{
    const long long partial = created(workId, "Partial");
    FolderInfoCustom::disableFolderSyncType(task, partial, FolderInfoCustom::Files);
    ASSERT_EQ(FolderInfoCustom::Partial, storedType(partial));

    const long long id = created(partial, "Inside");
    EXPECT_TRUE(fs::is_directory(base + "/Work/Partial/Inside"));
    EXPECT_EQ(FolderInfoCustom::Self, storedType(id));
    EXPECT_EQ(static_cast<int>(FileStatus::Online), badge(base + "/Work/Partial/Inside"));
}

TEST_F(RemoteFolders, UnknownParentQueuesItsCreationOnceAndRetries)
{
    const auto parent = platform.tree().add_folder(static_cast<std::uint64_t>(workId), "Outer", account.id);
    const auto child = platform.tree().add_folder(parent, "Inner", account.id);
    const remote_ptr e =
        folderEvent(E::AddDir, static_cast<long long>(child), static_cast<long long>(parent));
    EXPECT_FALSE(worker.remoteFolderCreated(e));
    EXPECT_EQ(6, e->getErrorType());
    EXPECT_FALSE(worker.remoteFolderCreated(e));
    const std::vector<remote_ptr> queued = queuedOf(E::AddDir);
    ASSERT_EQ(1u, queued.size());
    EXPECT_EQ(static_cast<long long>(parent), queued.front()->getTargetId());
    EXPECT_EQ(workId, queued.front()->getParentId());
}

TEST_F(RemoteFolders, RenameFollowsOnDiskAndMovesTheBadges)
{
    const long long id = created(workId, "Draft");
    ASSERT_TRUE(platform.tree().rename(static_cast<std::uint64_t>(id), "Final", account.id));
    EXPECT_TRUE(worker.remoteFolderModified(folderEvent(E::ModDir, id, workId, 40)));
    EXPECT_FALSE(fs::exists(base + "/Work/Draft"));
    EXPECT_TRUE(fs::is_directory(base + "/Work/Final"));
    EXPECT_NE(0, badge(base + "/Work/Final"));
}

TEST_F(RemoteFolders, MoveOutsideTheTaskQueuesADeletionCarryingTheMoveId)
{
    const long long id = created(workId, "Leaving");
    const auto elsewhere = platform.tree().add_root(account.id, "Elsewhere");
    ASSERT_TRUE(platform.tree().move(static_cast<std::uint64_t>(id), elsewhere, account.id));
    const remote_ptr e = folderEvent(E::ModDir, id, static_cast<long long>(elsewhere), 77);
    EXPECT_TRUE(worker.remoteFolderModified(e));
    EXPECT_EQ(7, e->getErrorType());
    const std::vector<remote_ptr> deletions = queuedOf(E::DelDir);
    ASSERT_EQ(1u, deletions.size());
    EXPECT_EQ(77, deletions.front()->getEventId());
    EXPECT_EQ(id, deletions.front()->getTargetId());
    EXPECT_EQ(workId, deletions.front()->getParentId());
}

TEST_F(RemoteFolders, FolderMovedAgainSinceTheEventIsDroppedWithTrue)
{
    const long long id = created(workId, "Wanderer");
    const remote_ptr e = folderEvent(E::ModDir, id, root, 78);
    EXPECT_TRUE(worker.remoteFolderModified(e));
    EXPECT_TRUE(e->getStatus());
    EXPECT_FALSE(e->isValidEvent() && !e->getStatus());
    EXPECT_TRUE(fs::is_directory(base + "/Work/Wanderer"));
    EXPECT_TRUE(logged("[RmtE] Abandon evenement, le dossier a deja ete re-deplace"));
}

TEST_F(RemoteFolders, DeletionSendsEditedAndNewFilesToTheTrashWithOneMessage)
{
    const long long id = created(workId, "Gone");
    knownFile(id, "same.txt", "unchanged");
    knownFile(id, "edited.txt", "original");
    write_file(base + "/Work/Gone/edited.txt", "edited locally");
    write_file(base + "/Work/Gone/new.txt", "never uploaded");
    ASSERT_TRUE(platform.tree().remove(static_cast<std::uint64_t>(id), account.id));

    EXPECT_TRUE(worker.remoteFolderDeleted(folderEvent(E::DelDir, id, workId, 90)));
    EXPECT_FALSE(fs::exists(base + "/Work/Gone"));
    EXPECT_TRUE(fs::exists(trashFiles() + "/edited.txt"));
    EXPECT_TRUE(fs::exists(trashFiles() + "/new.txt"));
    EXPECT_FALSE(fs::exists(trashFiles() + "/same.txt"));
    EXPECT_EQ(1u, userMessages());
    EXPECT_FALSE(folders_manager::get_instance()->folder_exists(task, id, true));
    EXPECT_FALSE(folders_manager::get_instance()->folder_exists(task, id, false));
}

TEST_F(RemoteFolders, DeletionOfSynchronisedContentNeedsNoTrash)
{
    const long long id = created(workId, "Clean");
    knownFile(id, "same.txt", "unchanged");
    EXPECT_TRUE(worker.remoteFolderDeleted(folderEvent(E::DelDir, id, workId, 91)));
    EXPECT_FALSE(fs::exists(base + "/Work/Clean"));
    EXPECT_FALSE(fs::exists(trashFiles()));
    EXPECT_EQ(0u, userMessages());
}

TEST_F(RemoteFolders, TrashRefusalKeepsTheEntryAndTheFolder)
{
    const long long id = created(workId, "Held");
    write_file(base + "/Work/Held/new.txt", "never uploaded");
    auto refusing = std::make_shared<platform::recording_trash>();
    refusing->answer = false;
    platform::services().set_trash(refusing);

    const remote_ptr e = folderEvent(E::DelDir, id, workId, 92);
    const bool done = worker.remoteFolderDeleted(e);
    platform::services().reset();
    EXPECT_FALSE(done);
    EXPECT_EQ(1u, refusing->calls().size());
    EXPECT_TRUE(fs::exists(base + "/Work/Held/new.txt"));
    EXPECT_TRUE(folders_manager::get_instance()->folder_exists(task, id, true));
    EXPECT_TRUE(e->isValidEvent() && !e->getStatus());
}

TEST_F(RemoteFolders, VanishedFolderOfAMoveKeepsLocalWorkToo)
{
    const long long id = created(workId, "Vanished");
    write_file(base + "/Work/Vanished/new.txt", "never uploaded");
    // Listed once by the handler (found), then gone for the tree step.
    platform.script("GET", "/api/folder/{id}", {ruvedtest::FaultStep(), ruvedtest::FaultStep::answer(404)});
    const remote_ptr e = folderEvent(E::ModDir, id, workId, 93);
    EXPECT_TRUE(worker.remoteFolderModified(e));
    EXPECT_EQ(8, e->getErrorType());
    EXPECT_FALSE(fs::exists(base + "/Work/Vanished"));
    EXPECT_TRUE(fs::exists(trashFiles() + "/new.txt"));
}

} // namespace
