// The upload's exception table: for each type the platform client may throw,
// the line written, whether the event is dropped, the badge left, the error
// record asked for, and the download queued after a modified-file conflict.
#include "MiscClasses/tolvaneexception.h"
#include "api/apimanager.h"
#include "tests/engine/workers/worker_fixture.h"

namespace workertest {
namespace RUVED_UNITY_ID {
namespace {

// One row of the table: the exception type handed to uploadFailure and what must be seen
// afterwards. The test body branches only on the error field, so a further type that fits these
// columns needs just a row.
struct FailureCase
{
    std::string name;
    int type;
    std::string line; // the message as written
    // True expects a status of true and an event that is no longer valid; false expects the
    // opposite of both.
    bool dropped;
    int badge; // 0: removed
    // Kind recorded by RecordingServices; empty means that no error call may have been recorded.
    std::string error;
};
API_CASE_PRINTER(FailureCase)

class UploadFailure : public WorkerTest, public ::testing::WithParamInterface<FailureCase>
{
protected:
    LogFile log;
};

TEST_P(UploadFailure, FollowsItsRow)
{
    const FailureCase& row = GetParam();
    start_task();
    const std::string content = random_content(4321, 7);
    const std::string path = local("f.bin", content);
    // The path begins with a badge, so a row expecting 0 shows that the badge was removed, not
    // that none was ever set.
    state_manager::get_instance()->set_state(block_task, path, FileStatus::Synchronizing, false);
    const QSharedPointer<LocalEventEntity> event = upload_event(path);
    FileTransferThread worker;
    // Called directly, with the worker's thread not started, so the effects can be checked as soon
    // as the call returns. The row for type 19 looks for the text "raison" at the end of its line.
    worker.uploadFailure(event, apimanager::get_instance()->get_api(),
                         tolvaneexception(row.type, "raison", "test"));

    EXPECT_EQ(event->getStatus(), row.dropped);
    EXPECT_EQ(event->isValidEvent(), !row.dropped);
    EXPECT_EQ(badge(path), row.badge);
    const std::vector<error_call> errors = services->errors();
    if (row.error.empty()) {
        EXPECT_TRUE(errors.empty());
    } else {
        // Ends the test on a wrong count, since the next lines read errors[0].
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].kind, row.error);
        EXPECT_EQ(errors[0].path, path);
        if (row.error == "storage") {
            // The storage call alone carries these two: the size must be the 4321 bytes written
            // above, the parent the one upload_event set.
            EXPECT_EQ(errors[0].size, content.size());
            EXPECT_EQ(errors[0].parent, root());
        }
    }
    // Holds for type 17 too: the test writes f.bin only to the local folder, so there is no remote
    // file to fetch.
    EXPECT_TRUE(services->hidden().empty());
    const std::string text = log.text();
    EXPECT_NE(text.find(row.line), std::string::npos) << text;
}

// Types 5, 16, 17 and 19 keep the event and remove the badge; 9 and 10 keep it but leave Offline;
// 6, 8 and 11 drop it with Offline; 7 drops it with Ok. Only 6, 10 and 11 ask for an error record.
INSTANTIATE_TEST_SUITE_P(
    Types, UploadFailure,
    ::testing::Values(
        FailureCase{"interrupted", 5, "Upload du fichier interrompu. (parentid=", false, 0, ""},
        FailureCase{"forbidden", 6,
                    "Le fichier n'a pas ete envoye a distance : droits insuffisants. (403) (parentid=", true,
                    FileStatus::Offline, "right"},
        FailureCase{"forbidden_dropped", 7,
                    "Le fichier n'a pas ete envoye a distance : droits insuffisants. (403) - Evenement drope",
                    true, FileStatus::Ok, ""},
        FailureCase{"path_too_long", 8,
                    "le fichier n'a pu etre renomme en conflit car son chemin depassait alors la limite",
                    true, FileStatus::Offline, ""},
        FailureCase{"locked", 9, "car le fichier distant est verrouille par quelqu'un d'autre.", false,
                    FileStatus::Offline, ""},
        FailureCase{"no_space", 10, "car un probleme d'espace/quota a ete rencontre", false,
                    FileStatus::Offline, "storage"},
        FailureCase{"bad_name", 11, "car il contient des caracteres invalides", true, FileStatus::Offline,
                    "name"},
        FailureCase{"deleted_conflict", 16,
                    "Le fichier va etre place dans la corbeille Windows de l'utilisateur.", false, 0, ""},
        FailureCase{"modified_conflict_nothing_remote", 17, "conflit detecte : raison=FileModified", false, 0,
                    ""},
        FailureCase{"other", 19, "[NEvt] Upload interrompu pour une raison inconnue : 19 - raison", false, 0,
                    ""}),
    API_CASE_NAMES);

TEST_F(WorkerTest, UploadLineNamesThePathTaskEventAndParent)
{
    LogFile log;
    start_task();
    const std::string path = local("line.bin", "x");
    const QSharedPointer<LocalEventEntity> event = upload_event(path);
    // upload_event sets no event id, so evid=42 comes from here. The taid=7 expected below is the
    // value of block_task, and changing that constant breaks the check.
    event->setEventId(42);
    FileTransferThread worker;
    worker.log(event, "message", LoggingLevel::INFO, guilogging::NO_GUI);
    EXPECT_NE(log.text().find("[NEvt] fpath=\"" + path +
                              "\" taid=7 evid=42 message (parentid=" + std::to_string(root()) + ")."),
              std::string::npos);
}

TEST_F(WorkerTest, ModifiedConflictQueuesOneHiddenPriorityDownloadOfThePlatformsFile)
{
    const std::uint64_t folder = platform.tree().add_folder(account.roots.front(), "docs", account.id);
    const std::uint64_t id = platform.tree().add_file(folder, "r.txt", "theirs", account.id);
    start_task();
    boost::filesystem::create_directories(base + "/docs");
    const std::string path = local("docs/r.txt", "mine");
    const QSharedPointer<LocalEventEntity> event = upload_event(path);
    // Replaces the root that upload_event sets, because the file lies in docs on both sides.
    event->setParentId(static_cast<long long>(folder));
    FileTransferThread worker;
    worker.uploadFailure(event, apimanager::get_instance()->get_api(), tolvaneexception(17, "", "test"));
    const std::vector<RemoteEventEntity> hidden = services->hidden();
    ASSERT_EQ(hidden.size(), 1u);
    // The local event was given no target id, so the worker has to find this one on the platform.
    EXPECT_EQ(hidden[0].getTargetId(), static_cast<long long>(id));
    EXPECT_EQ(hidden[0].getParentId(), static_cast<long long>(folder));
    EXPECT_EQ(hidden[0].getTaskId(), block_task);
    EXPECT_EQ(hidden[0].getSource(), RemoteEventEntity::Generated);
    EXPECT_TRUE(hidden[0].getPriority() && hidden[0].getHideEvent() && hidden[0].ignoreConflict());
    EXPECT_FALSE(hidden[0].canDisplayNotification());
    EXPECT_FALSE(event->getStatus());
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace workertest
