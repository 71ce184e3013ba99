// The synchronous transfer manager against the local platform: one upload
// and one download on the caller's thread, the whole-file upload of a
// negative task, a lookup refusal that drops the event, and a local name in
// another normalisation renamed without a transfer.
#include "engine/workers/FileTransferManager.h"
#include "engine/workers/block_download.h"
#include "model/RemoteEventEntity.h"
#include "model/folders_manager.h"
#include "tests/engine/workers/worker_fixture.h"

namespace workertest {
namespace RUVED_UNITY_ID {
namespace {

// Runs a FileTransferManager directly on the test's thread and compares what the fake platform,
// the local folder and the folder trees hold afterwards. A test starts a task, prepares a file on
// one side, builds a local or remote event for it and passes that event to uploadFile or
// downloadFile, whose result is final when the call returns. The log text is checked as well,
// since it shows which route the manager took. The task must be started before the manager is
// called, and the block download engine stays installed for the life of the fixture.
class TransferManagerTest : public WorkerTest
{
protected:
    TransferManagerTest()
    {
        block_download_engine_slot().install(std::make_shared<block_download_product>());
    }
    ~TransferManagerTest() override { block_download_engine_slot().install(nullptr); }

    // Describes a file added at the root of the task. No target record is set, so the file is
    // known only by its id, and an id the platform lacks can be used to make the lookup fail.
    RemoteEventEntity event_for(std::uint64_t id, const std::string& name) const
    {
        RemoteEventEntity event(RemoteEventEntity::Platform);
        event.setEventType(RemoteEventEntity::AddFile);
        event.setTaskId(block_task);
        event.setTargetId(static_cast<long long>(id));
        event.setParentId(root());
        event.setFileName(name);
        event.setParentFolderPath(base);
        event.setFullPath(base + "/" + name);
        return event;
    }

    LogFile log;
    FileTransferManager manager;
};

TEST_F(TransferManagerTest, UploadReachesThePlatformOnTheCallersThread)
{
    start_task();
    const std::string content = random_content(2 * MiB + 17, 4);
    const std::string path = local("notes.bin", content);
    const QSharedPointer<LocalEventEntity> event = upload_event(path);

    EXPECT_TRUE(manager.uploadFile(event.data(), false));

    // The node found under the local path supplies the platform id used next, so the check covers
    // both the stored bytes and the link between the two sides.
    const std::unique_ptr<FileInfoCustom> node =
        folders_manager::get_instance()->get_file_info(block_task, path, true);
    ASSERT_NE(node, nullptr);
    // Compared inside EXPECT_TRUE so that a failure does not print two megabytes of random bytes.
    EXPECT_TRUE(platform.tree().content(static_cast<std::uint64_t>(node->id)) == content);
    EXPECT_EQ(node->hash, md5_text(content));
    EXPECT_EQ(badge(path), FileStatus::Ok);
    EXPECT_TRUE(free_path(path));
    const std::string text = log.text();
    EXPECT_NE(text.find("NOT THREADER FILETRANSFERT UPLOAD"), std::string::npos);
    EXPECT_NE(text.find("[FTM] Upload du fichier local vers le dossier distant."), std::string::npos);
}

// The user deletes the file's folder while its upload is sent: the upload's
// end records the file without making the folder again on disk, so the
// deletion's own event finds it gone and takes it to the platform.
TEST_F(TransferManagerTest, UploadEndingAfterItsFolderWasDeletedDoesNotMakeTheFolderAgain)
{
    // The folder is made on the platform first because the task is started with its id, which ties
    // the local Docs to the remote one.
    const std::uint64_t docs = platform.tree().add_folder(account.roots.front(), "Docs", account.id);
    start_task({}, {{"Docs", docs}});
    const std::string folder = base + "/Docs";
    boost::filesystem::create_directories(folder);
    const std::string path = local("Docs/report.txt", "report made on disk");
    const QSharedPointer<LocalEventEntity> event = upload_event(path);
    event->setParentId(static_cast<long long>(docs));
    // The step deletes the local folder while the PUT is being served, so the folder is there when
    // the upload starts and gone when it ends.
    platform.script("PUT", "/api/sync/upload/{key}",
                    {ruvedtest::FaultStep::held([folder] { boost::filesystem::remove_all(folder); })});

    EXPECT_TRUE(manager.uploadFile(event.data(), false));

    EXPECT_FALSE(boost::filesystem::exists(folder)) << "the user's deletion stands";
    const std::unique_ptr<FileInfoCustom> node =
        folders_manager::get_instance()->get_file_info(block_task, path, true);
    ASSERT_NE(node, nullptr) << "the uploaded file is in the trees, for the deletion to find";
    EXPECT_TRUE(platform.tree().content(static_cast<std::uint64_t>(node->id)) ==
                std::string("report made on disk"));
    // The trees still give the folder its platform id although it is gone from disk; without it
    // the deletion could not be matched to the remote folder.
    EXPECT_EQ(folders_manager::get_instance()->get_path_id(block_task, folder, false, true, true),
              static_cast<long long>(docs));
    EXPECT_TRUE(free_path(path));
}

TEST_F(TransferManagerTest, NegativeTaskSendsTheWholeFile)
{
    start_task();
    const std::string path = local("forced.bin", random_content(5000, 5));
    const QSharedPointer<LocalEventEntity> event = upload_event(path);
    // Only the sign changes: the number is still that of the task, and the minus selects the
    // whole-file route, seen below as a single PUT under /api/file/.
    event->setTaskId(-block_task);

    EXPECT_TRUE(manager.uploadFile(event.data(), false));
    EXPECT_EQ(requests_to_prefix("PUT", "/api/file/"), 1u);
    EXPECT_EQ(checks(), 0u);
    EXPECT_NE(log.text().find("[FTM] Reupload du fichier realise avec succes"), std::string::npos);
    EXPECT_TRUE(free_path(path));
}

TEST_F(TransferManagerTest, DownloadWritesThePlatformsFile)
{
    start_task();
    const std::string content = random_content(MiB + 3, 6);
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "plan.pdf", content, account.id);
    // The event lives on the test's stack and is passed by address, which is enough because the
    // work is over when downloadFile returns.
    RemoteEventEntity event = event_for(id, "plan.pdf");

    EXPECT_TRUE(manager.downloadFile(&event, false));

    const std::string path = base + "/plan.pdf";
    EXPECT_EQ(read_file(path), content);
    EXPECT_EQ(badge(path), FileStatus::Ok);
    EXPECT_TRUE(free_path(path));
    EXPECT_NE(log.text().find("NOT THREADER FILETRANSFERT DOWNLOAD"), std::string::npos);
}

TEST_F(TransferManagerTest, FileTheLookupCannotFindDropsTheEvent)
{
    start_task();
    RemoteEventEntity event = event_for(987654, "gone.txt");

    // The result is false although the event ends up handled, so the return value alone does not
    // say whether another attempt is due.
    EXPECT_FALSE(manager.downloadFile(&event, false));
    // Dropped: handled, its attempts spent.
    EXPECT_TRUE(event.getStatus());
    EXPECT_EQ(event.getNumberOfAttempt(), event.getMaxAttempt());
    EXPECT_FALSE(boost::filesystem::exists(base + "/gone.txt"));
    EXPECT_NE(log.text().find("Fichier introuvable (404)"), std::string::npos);
}

TEST_F(TransferManagerTest, LocalNameInAnotherNormalisationIsRenamedWithoutATransfer)
{
    // Both names show as the same text. This one spells the accented letter as e followed by the
    // combining accent U+0301, the next as the single character U+00E9, so their bytes differ.
    const std::string nfd = "Cafe\xcc\x81.txt";
    const std::string nfc = "Caf\xc3\xa9.txt";
    const std::string content = "same on both sides";
    // The recorded hash matches the file on disk and the platform's content, so a rename is all
    // that is needed. Where the local content differs, the worker keeps a conflict copy instead.
    start_task({{nfd, 999, md5_text(content)}});
    local(nfd, content);
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), nfc, content, account.id);
    RemoteEventEntity event = event_for(id, nfc);

    EXPECT_TRUE(manager.downloadFile(&event, false));

    EXPECT_EQ(read_file(base + "/" + nfc), content);
    EXPECT_FALSE(boost::filesystem::exists(base + "/" + nfd));
    // Counts requests of every method on the download route, so not even a HEAD may be sent.
    EXPECT_EQ(platform.requests_to("/api/file/" + std::to_string(id) + "/download").size(), 0u);
    EXPECT_NE(log.text().find("[DBG] PATH FILE NORMALIZED : " + base + "/" + nfc), std::string::npos);
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace workertest
