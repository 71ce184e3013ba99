// The platform reports the creation of a folder or file that the client
// itself made there (its upload of the user's new folder or file) only
// after the user removed it from the disk: the report is the echo of the
// client's own change and makes nothing again, while a folder the client
// did not make is made as before.
#include "tests/engine/executor_road_fixture.h"

#include "api/apimanager.h"
#include "api/uploadseams.h"
#include "engine/workers/upload_steps.h"
#include "http/fileanswerparser.h"
#include "transfer/blockintervalsource.h"

namespace RUVED_UNITY_ID {

namespace fs = boost::filesystem;
using namespace enginetest;
using E = RemoteEventEntity;

namespace {

class OwnCreationEcho : public ExecutorRoad
{
protected:
    void SetUp() override
    {
        ExecutorRoad::SetUp();
        TaskManager::getInstance()->deleteTask(task);
        add_task(task, root, true);
        block_interval_source_slot().install(std::make_shared<blockshandler_interval_source>());
        file_answer_parser_slot().install(std::make_shared<upload_answer_parser>());
    }
    void TearDown() override
    {
        block_interval_source_slot().install(nullptr);
        file_answer_parser_slot().install(nullptr);
        ExecutorRoad::TearDown();
    }

    // The user's new folder in Work, made on the platform by the local
    // creation road; its platform id.
    long long madeByTheClient(const std::string& name)
    {
        const std::string path = base + "/Work/" + name;
        fs::create_directories(path);
        EXPECT_TRUE(worker.processLocalEvent(creation(path, false)));
        return platformId(static_cast<std::uint64_t>(workId), name);
    }

    // The user's new file, sent by an upload as a transfer thread does.
    long long uploadedByTheClient(const std::string& folder, long long folderId, const std::string& name)
    {
        const std::string path = base + "/Work/" + folder + "/" + name;
        ruvedtest::write_file(path, "content of " + name);
        EXPECT_EQ(
            upload_steps::outcome::uploaded,
            upload_steps::by_blocks(apimanager::get_instance()->get_api(), task, path, folderId, false));
        return platformId(static_cast<std::uint64_t>(folderId), name);
    }

    long long platformId(std::uint64_t parent, const std::string& name)
    {
        const std::optional<std::uint64_t> id = platform.tree().child_named(parent, name);
        EXPECT_TRUE(id.has_value()) << name << " is not on the platform";
        return id ? static_cast<long long>(*id) : 0;
    }

    // The platform's report of a creation (numbered: it comes from its stream).
    static remote_ptr report(E::EventType type, long long target, long long parent, long long number = 900)
    {
        remote_ptr e(new RemoteEventEntity(E::Platform));
        e->setEventId(number);
        e->setEventType(type);
        e->setTargetId(target);
        e->setParentId(parent);
        e->setTaskId(task);
        return e;
    }

    bool localTreeKnows(long long folder)
    {
        return folders_manager::get_instance()->folder_exists(task, folder, true);
    }
};

TEST_F(OwnCreationEcho, FolderTheClientMadeIsNotMadeAgainOnceTheUserRemovedIt)
{
    const long long music = madeByTheClient("Music");
    const std::string path = base + "/Work/Music";
    fs::remove_all(path);

    EXPECT_TRUE(worker.remoteFolderCreated(report(E::AddDir, music, workId)));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(logged("[RmtE] Echo de la creation faite par le client"));
    // The user's removal, on its way as a local event, finds what it removes.
    EXPECT_TRUE(localTreeKnows(music));
}

TEST_F(OwnCreationEcho, FolderTheClientMadeAndStillOnDiskIsCarriedOutAsAnyOther)
{
    const long long music = madeByTheClient("Music");
    const std::string path = base + "/Work/Music";

    EXPECT_TRUE(worker.remoteFolderCreated(report(E::AddDir, music, workId)));
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(fs::exists(path + "/." + std::to_string(music) + ".bcd_cache"));
    EXPECT_FALSE(logged("[RmtE] Echo de la creation faite par le client"));
}

TEST_F(OwnCreationEcho, FolderAnotherMemberMadeIsMadeAgainThoughTheTreesKnowIt)
{
    const long long shared = static_cast<long long>(
        platform.tree().add_folder(static_cast<std::uint64_t>(workId), "Shared", account.id));
    const std::string path = base + "/Work/Shared";
    ASSERT_TRUE(worker.remoteFolderCreated(report(E::AddDir, shared, workId, 900)));
    ASSERT_TRUE(fs::is_directory(path));
    fs::remove_all(path);

    // Its report again: nothing the client made, so nothing to take for an echo.
    EXPECT_TRUE(worker.remoteFolderCreated(report(E::AddDir, shared, workId, 901)));
    EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(OwnCreationEcho, CreationTheClientGeneratesForItsOwnFolderStillMakesIt)
{
    const long long music = madeByTheClient("Music");
    const std::string path = base + "/Work/Music";
    fs::remove_all(path);

    // Not a report of the platform: the client asks for the folder itself.
    EXPECT_TRUE(worker.remoteFolderCreated(report(E::AddDir, music, workId, 0)));
    EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(OwnCreationEcho, FilesTheClientUploadedAreNotDownloadedAgainNorTheirFolderMade)
{
    const long long music = madeByTheClient("Music");
    const long long a = uploadedByTheClient("Music", music, "a.mp3");
    const std::string path = base + "/Work/Music";
    fs::remove_all(path);

    const remote_ptr file = report(E::AddFile, a, music, 901);
    EXPECT_TRUE(worker.remoteFileCreated(file));
    EXPECT_TRUE(file->getStatus()) << "finished, no download follows";
    EXPECT_EQ(file->getFileTarget(), nullptr);
    EXPECT_TRUE(worker.remoteFolderCreated(report(E::AddDir, music, workId, 900)));
    EXPECT_FALSE(fs::exists(path));
}

} // namespace

} // namespace RUVED_UNITY_ID
