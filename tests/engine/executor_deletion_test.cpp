// The local deletion road against the fake platform on real folders: one
// platform deletion for a whole vanished tree, elements brought back when the
// platform refuses, office lock files and temporary files, busy paths.
#include "tests/engine/localops_fixture.h"

#include "engine/FolderWatcher.h"
#include "tests/support/case_name.h"

#include <functional>
#include <map>
#include <set>

namespace RUVED_UNITY_ID {

namespace fs = boost::filesystem;
using namespace enginetest;
using ruvedtest::FaultStep;
using L = LocalEventEntity;

namespace {

class Deletion : public LocalOpsRoad
{
protected:
    void SetUp() override
    {
        LocalOpsRoad::SetUp();
        build({"A", "A/x.txt", "A/B", "A/B/C", "A/B/C/f.txt", "keep.txt", "~tmp1.tmp"});
    }
};

TEST_F(Deletion, AThreeLevelTreeGoesWithOneDeleteOfItsTopFolder)
{
    fs::remove_all(work("A"));
    // The watcher reports the content first, then the folder.
    for (const char* gone : {"A/B/C/f.txt", "A/B/C", "A/x.txt", "A/B", "A"}) {
        const std::string path = work(gone);
        const local_ptr e = localEvent(L::Delete, path, std::string(gone).find('.') != std::string::npos);
        EXPECT_TRUE(ops.processLocalEvent(e)) << gone;
    }
    EXPECT_EQ(1u, requestsOf("DELETE", "/api/"));
    EXPECT_EQ(1u, requestsOf("DELETE", "/api/folder/" + std::to_string(ids["A"])));
    EXPECT_FALSE(platform.tree().node(static_cast<std::uint64_t>(ids["A"])));
    EXPECT_TRUE(platform.tree().node(static_cast<std::uint64_t>(ids["keep.txt"])));
    EXPECT_EQ(0, localPathId(work("A"), false));
    EXPECT_EQ(0, remotePathId(work("A"), false));
    EXPECT_EQ(0, remotePathId(work("A/B/C/f.txt"), true));
    EXPECT_NE(0, remotePathId(work("keep.txt"), true));
    EXPECT_FALSE(internal_locks::get_instance()->is_locked(work("A"))) << "released on exit";
}

TEST_F(Deletion, RefusedFolderDeletionComesBackThroughARecursivePartialSync)
{
    ruvedtest::NodeRights rights;
    rights.remove = false;
    ASSERT_TRUE(
        platform.tree().set_rights(static_cast<std::uint64_t>(ids["A"]), account.id, rights, account.id));
    fs::remove_all(work("A"));

    EXPECT_TRUE(ops.processLocalEvent(localEvent(L::Delete, work("A"))));
    ASSERT_EQ(1u, ops.partialSyncs.size());
    EXPECT_EQ(0, ops.partialSyncs[0].eventId);
    EXPECT_TRUE(ops.partialSyncs[0].internal);
    EXPECT_EQ(ids["A"], ops.partialSyncs[0].folderId);
    EXPECT_EQ(task, ops.partialSyncs[0].taskId);
    EXPECT_TRUE(ops.partialSyncs[0].recursive);
    EXPECT_TRUE(platform.tree().node(static_cast<std::uint64_t>(ids["A"]))) << "still on the platform";
    EXPECT_TRUE(logged("Le dossier va etre recree. foid=" + std::to_string(ids["A"])));
}

TEST_F(Deletion, RefusedFileDeletionQueuesTheFileForDownload)
{
    ruvedtest::NodeRights rights;
    rights.remove = false;
    ASSERT_TRUE(platform.tree().set_rights(static_cast<std::uint64_t>(ids["keep.txt"]), account.id, rights,
                                           account.id));
    fs::remove(work("keep.txt"));

    EXPECT_TRUE(ops.processLocalEvent(localEvent(L::Delete, work("keep.txt"), true)));
    const QList<remote_ptr> queued = manager->remoteEvents();
    ASSERT_EQ(1, queued.size());
    EXPECT_EQ(RemoteEventEntity::AddFile, queued[0]->getEventType());
    EXPECT_EQ(ids["keep.txt"], queued[0]->getTargetId());
    EXPECT_EQ(workId, queued[0]->getParentId());
    EXPECT_EQ(0, static_cast<long long>(queued[0]->getEventId()));
    EXPECT_TRUE(ops.partialSyncs.empty());
}

TEST_F(Deletion, AFileEditedOnThePlatformMeanwhileIsDownloadedAgainNotDeleted)
{
    ASSERT_TRUE(platform.tree().write_file(static_cast<std::uint64_t>(ids["keep.txt"]), "edited elsewhere",
                                           account.id));
    fs::remove(work("keep.txt"));

    EXPECT_TRUE(ops.processLocalEvent(localEvent(L::Delete, work("keep.txt"), true)));
    EXPECT_EQ(0u, requestsOf("DELETE", "/api/"));
    EXPECT_TRUE(platform.tree().node(static_cast<std::uint64_t>(ids["keep.txt"])));
    EXPECT_NE(0, remotePathId(work("keep.txt"), true));
    const QList<remote_ptr> queued = manager->remoteEvents();
    ASSERT_EQ(1, queued.size());
    EXPECT_EQ(RemoteEventEntity::AddFile, queued[0]->getEventType());
    EXPECT_EQ(ids["keep.txt"], queued[0]->getTargetId());
    EXPECT_EQ(workId, queued[0]->getParentId());
    EXPECT_FALSE(internal_locks::get_instance()->is_locked(work("keep.txt")));
}

TEST_F(Deletion, AnUnchangedFileIsDeletedOnThePlatform)
{
    fs::remove(work("keep.txt"));
    EXPECT_TRUE(ops.processLocalEvent(localEvent(L::Delete, work("keep.txt"), true)));
    EXPECT_EQ(1u, requestsOf("DELETE", "/api/file/" + std::to_string(ids["keep.txt"])));
    EXPECT_FALSE(platform.tree().node(static_cast<std::uint64_t>(ids["keep.txt"])));
    EXPECT_TRUE(manager->remoteEvents().isEmpty());
}

// Both trees keep it: the event run again must still find what it deletes.
TEST_F(Deletion, PaymentRequiredIsRunAgainAndBothTreesKeepTheElement)
{
    platform.script_always("DELETE", "/api/file/{id}", FaultStep::answer(402));
    fs::remove(work("keep.txt"));
    const local_ptr e = localEvent(L::Delete, work("keep.txt"), true);
    EXPECT_FALSE(ops.processLocalEvent(e));
    EXPECT_TRUE(retried(e));
    EXPECT_NE(0, remotePathId(work("keep.txt"), true));
    EXPECT_NE(0, localPathId(work("keep.txt"), true));
    EXPECT_FALSE(internal_locks::get_instance()->is_locked(work("keep.txt"))) << "released on a failure too";
}

TEST_F(Deletion, OfficeLockFileGivesOneUnlockOfItsDocumentAndNoPlatformCall)
{
    ruvedtest::write_file(work("report.docx"), "doc");
    configurationmanager::get_instance()->set_auto_lock(true);
    // The lock file was never on disk for this run: it is gone already.
    EXPECT_TRUE(ops.processLocalEvent(localEvent(L::Delete, work("~$report.docx"), true)));
    const QList<local_ptr> queued = manager->localEvents();
    ASSERT_EQ(1, queued.size());
    EXPECT_EQ(L::Unlock, queued[0]->getEventType());
    EXPECT_EQ(work("report.docx"), queued[0]->getSourcePath());
    EXPECT_FALSE(queued[0]->isManualLock());
    EXPECT_EQ(L::Generated, queued[0]->getSrcType());
    EXPECT_EQ(0u, requestsOf("DELETE", "/api/"));

    configurationmanager::get_instance()->set_auto_lock(false);
    EXPECT_TRUE(ops.processLocalEvent(localEvent(L::Delete, work("~$report.docx"), true)));
    EXPECT_EQ(1, manager->getLocalEventListSize()) << "no order with the setting off";
}

TEST_F(Deletion, TemporaryOfficeFileIsAbandonedAndAStillPresentFileIsKept)
{
    fs::remove(work("~tmp1.tmp"));
    const local_ptr temporary = localEvent(L::Delete, work("~tmp1.tmp"), true);
    EXPECT_FALSE(ops.processLocalEvent(temporary));
    EXPECT_TRUE(dropped(temporary));

    EXPECT_TRUE(ops.processLocalEvent(localEvent(L::Delete, work("keep.txt"), true)));
    EXPECT_TRUE(logged("le fichier existe toujours en local"));
    EXPECT_EQ(0u, requestsOf("DELETE", "/api/"));
    EXPECT_NE(0, localPathId(work("keep.txt"), true));
}

TEST_F(Deletion, ABusyTopFolderMakesTheEventFailAfterABoundedWait)
{
    fs::remove_all(work("A"));
    // A transfer holds the top folder's content.
    ASSERT_TRUE(internal_locks::get_instance()->lock(work("A/x.txt"), internal_locks::upload));
    const local_ptr e = localEvent(L::Delete, work("A/B"));
    EXPECT_FALSE(ops.processLocalEvent(e));
    EXPECT_TRUE(retried(e));
    EXPECT_EQ(0u, requestsOf("DELETE", "/api/"));
    EXPECT_FALSE(internal_locks::get_instance()->is_locked(work("A/B"))) << "nothing held after the wait";
    EXPECT_EQ(e->getHeldPath(), work("A")) << "the engine waits for the top folder's hold to end";

    internal_locks::get_instance()->unlock(work("A/x.txt"));
    EXPECT_TRUE(ops.processLocalEvent(e));
    EXPECT_EQ(1u, requestsOf("DELETE", "/api/folder/" + std::to_string(ids["A"])));
}

TEST_F(Deletion, AFileHeldByATransferIsRefusedWithItsPathNamedForTheWait)
{
    fs::remove(work("keep.txt"));
    // The upload of the user's last save of the file still runs.
    ASSERT_TRUE(internal_locks::get_instance()->lock(work("keep.txt"), internal_locks::upload));
    const local_ptr e = localEvent(L::Delete, work("keep.txt"), true);
    EXPECT_FALSE(ops.processLocalEvent(e));
    EXPECT_TRUE(retried(e));
    EXPECT_EQ(e->getHeldPath(), work("keep.txt"));
    EXPECT_EQ(0u, requestsOf("DELETE", "/api/"));

    internal_locks::get_instance()->unlock(work("keep.txt"));
    EXPECT_TRUE(ops.processLocalEvent(e));
    EXPECT_EQ(1u, requestsOf("DELETE", "/api/file/" + std::to_string(ids["keep.txt"])));
    EXPECT_EQ(0, remotePathId(work("keep.txt"), true));
}

// The remote thread handles a platform move of a folder into the deleted
// one while the deletion runs: it makes the folder again on disk, moves the
// folder in and records it in both trees. The deletion compares the
// platform's folder with the tree known when it looked at the disk: the
// moved folder is new there, so nothing is deleted on the platform.
class DeletionDuringAMove : public LocalOpsRoad
{
protected:
    void SetUp() override
    {
        LocalOpsRoad::SetUp();
        build({"A", "A/x.txt", "A/B", "D", "D/n.txt"});
    }
};

TEST_F(DeletionDuringAMove, AFolderMovedInWhileTheDeletionRunsIsNotDeletedWithIt)
{
    fs::remove_all(work("A"));
    folders_manager* folders = folders_manager::get_instance();
    const auto remoteMove = [&] {
        ASSERT_TRUE(platform.tree().move(static_cast<std::uint64_t>(ids["D"]),
                                         static_cast<std::uint64_t>(ids["A/B"]), "2002"));
        fs::create_directories(work("A/B"));
        fs::rename(work("D"), work("A/B/D"));
        ASSERT_TRUE(folders->moveFolderToRemoteList(task, ids["D"], ids["A/B"]));
        ASSERT_TRUE(folders->moveFolderToLocalList(task, ids["D"], ids["A/B"]));
    };
    // The first platform request of the deletion comes after it looked at the disk.
    platform.script("GET", "/api/folder/{id}", {FaultStep::held(remoteMove)});

    EXPECT_TRUE(ops.processLocalEvent(localEvent(L::Delete, work("A/B"))));
    EXPECT_TRUE(fs::exists(work("A/B/D"))) << "the move took place";
    EXPECT_EQ(0u, requestsOf("DELETE", "/api/"));
    ASSERT_TRUE(platform.tree().node(static_cast<std::uint64_t>(ids["D"])));
    EXPECT_EQ(static_cast<std::uint64_t>(ids["A/B"]),
              platform.tree().node(static_cast<std::uint64_t>(ids["D"]))->parent_id);
    EXPECT_EQ("n.txt", ruvedtest::read_file(work("A/B/D/n.txt")));
    EXPECT_NE(0, remotePathId(work("A"), false));
    EXPECT_NE(0, remotePathId(work("A/B/D"), false));
}

// While the deletion waits for its top folder, nothing is held: the client's
// own work (a platform move into the folder) may make the folder again
// meanwhile. The deletion is then tried again against that, and the
// platform's folder, which the move filled, is not deleted.
TEST_F(Deletion, ATopFolderMadeAgainDuringTheWaitIsNotDeletedOnThePlatform)
{
    fs::remove_all(work("A"));
    ASSERT_TRUE(internal_locks::get_instance()->lock(work("A/x.txt"), internal_locks::upload));
    // The folder comes back, and the transfer ends, as soon as the deletion waits.
    enginelog::set_observer([this](const std::string& text, LoggingLevel, guilogging::guilogging gui) {
        {
            std::lock_guard<std::mutex> lock(log_mutex);
            log.push_back({text, gui});
        }
        if (text.find("Dossier parent occupe, attente") != std::string::npos) {
            fs::create_directories(work("A/B"));
            internal_locks::get_instance()->unlock(work("A/x.txt"));
        }
    });
    const local_ptr e = localEvent(L::Delete, work("A/B"));

    EXPECT_FALSE(ops.processLocalEvent(e));
    EXPECT_TRUE(logged("Dossier parent occupe, attente"));
    EXPECT_TRUE(retried(e));
    EXPECT_TRUE(logged("Dossier recree entre-temps"));
    EXPECT_EQ(0u, requestsOf("DELETE", "/api/"));
    EXPECT_NE(0, remotePathId(work("A"), false));
    EXPECT_FALSE(internal_locks::get_instance()->is_locked(work("A"))) << "released on exit";
}

// The whole road: the watcher sees the tree go, every event it queues is run
// as the local process thread runs it, and the platform gets one deletion.
TEST_F(Deletion, WatcherToPlatformDeletedTreeSendsOneDelete)
{
    LocalEventListener* listener = LocalEventListener::getInstance();
    useIntake([this](const L& e) { manager->addLocalEvent(e); });
    ASSERT_TRUE(listener->addWatcher(task, base));

    fs::remove_all(work("A"));
    const auto queued = [this](const std::string& path) {
        for (const local_ptr& e : manager->localEvents())
            if (e->getSourcePath() == path && e->getEventType() == L::Delete)
                return true;
        return false;
    };
    ASSERT_TRUE(eventually([&] { return queued(work("A")); }));
    LocalEventListener::dispose();

    for (const local_ptr& e : manager->localEvents()) {
        if (EventFilter::filterLocalEvent(e) != EventFilter::Accept)
            continue;
        e->addAttempt();
        EXPECT_TRUE(ops.processLocalEvent(e)) << e->toString();
    }
    EXPECT_EQ(1u, requestsOf("DELETE", "/api/"));
    EXPECT_FALSE(platform.tree().node(static_cast<std::uint64_t>(ids["A"])));
    EXPECT_TRUE(platform.tree().node(static_cast<std::uint64_t>(ids["keep.txt"])));
}

} // namespace

namespace {

// A folder deleted on disk that received content on the platform since the
// last synchronisation: the platform keeps it, both trees still know it, and
// its known content is queued to come back to the disk.
struct UnseenRow
{
    std::string name;
    // Puts new content in A on the platform, by another member.
    std::function<void(ruvedtest::FakePlatform&, std::map<std::string, long long>&)> change;
};

void PrintTo(const UnseenRow& row, std::ostream* os)
{
    *os << row.name;
}

class DeletionOfAChangedFolder : public Deletion, public ::testing::WithParamInterface<UnseenRow>
{
};

TEST_P(DeletionOfAChangedFolder, IsKeptOnThePlatformAndComesBack)
{
    GetParam().change(platform, ids);
    fs::remove_all(work("A"));
    // The watcher's first report: a file deep in the vanished tree.
    EXPECT_TRUE(ops.processLocalEvent(localEvent(L::Delete, work("A/B/C/f.txt"), true)));
    EXPECT_EQ(0u, requestsOf("DELETE", "/api/"));
    EXPECT_TRUE(platform.tree().node(static_cast<std::uint64_t>(ids["A"])));
    EXPECT_EQ(ids["A"], localPathId(work("A"), false));
    EXPECT_EQ(ids["A"], remotePathId(work("A"), false));
    EXPECT_EQ(ids["A/B/C/f.txt"], remotePathId(work("A/B/C/f.txt"), true));
    std::set<std::pair<int, long long>> queued;
    for (const remote_ptr& e : manager->remoteEvents())
        queued.insert({e->getEventType(), e->getTargetId()});
    const std::set<std::pair<int, long long>> expected = {{RemoteEventEntity::AddDir, ids["A"]},
                                                          {RemoteEventEntity::AddDir, ids["A/B"]},
                                                          {RemoteEventEntity::AddDir, ids["A/B/C"]},
                                                          {RemoteEventEntity::AddFile, ids["A/x.txt"]},
                                                          {RemoteEventEntity::AddFile, ids["A/B/C/f.txt"]}};
    EXPECT_EQ(expected, queued);
    EXPECT_TRUE(ops.partialSyncs.empty());
    // The folders are there again at once, as the client's own change.
    EXPECT_TRUE(fs::is_directory(work("A/B/C")));
    std::set<std::string> announced;
    for (const local_ptr& e : manager->counterEvents())
        announced.insert(e->getSourcePath());
    EXPECT_EQ((std::set<std::string>{work("A"), work("A/B"), work("A/B/C")}), announced);
    EXPECT_TRUE(logged("Dossier modifie sur la plateforme, il va etre retelecharge"));
}

INSTANTIATE_TEST_SUITE_P(
    Unseen, DeletionOfAChangedFolder,
    ::testing::Values(UnseenRow{"FileMovedIn",
                                [](ruvedtest::FakePlatform& p, std::map<std::string, long long>& ids) {
                                    ASSERT_TRUE(p.tree().move(static_cast<std::uint64_t>(ids["keep.txt"]),
                                                              static_cast<std::uint64_t>(ids["A/B"]),
                                                              "2002"));
                                }},
                      UnseenRow{"FolderCreatedDeepInside",
                                [](ruvedtest::FakePlatform& p, std::map<std::string, long long>& ids) {
                                    p.tree().add_folder(static_cast<std::uint64_t>(ids["A/B/C"]), "New",
                                                        "2002");
                                }},
                      UnseenRow{"FileCreatedInside",
                                [](ruvedtest::FakePlatform& p, std::map<std::string, long long>& ids) {
                                    p.tree().add_file(static_cast<std::uint64_t>(ids["A"]), "new.txt", "new",
                                                      "2002");
                                }},
                      UnseenRow{"FileEditedDeepInside",
                                [](ruvedtest::FakePlatform& p, std::map<std::string, long long>& ids) {
                                    const auto file = static_cast<std::uint64_t>(ids["A/B/C/f.txt"]);
                                    ASSERT_TRUE(p.tree().write_file(file, "edited there", "2002"));
                                }}),
    ruvedtest::CaseName());

// The folder's parent goes from the disk too while the platform is read: the
// parent is made again first, so the folder and its known tree come back in
// their place, each folder announced as the client's own creation.
TEST_F(Deletion, AChangedFolderWhoseParentWentMeanwhileComesBackInItsPlace)
{
    platform.tree().add_file(static_cast<std::uint64_t>(ids["A/B"]), "new.txt", "new", "2002");
    fs::remove_all(work("A/B"));
    platform.script("GET", "/api/folder/{id}", {FaultStep::held([this] { fs::remove_all(work("A")); })});

    EXPECT_TRUE(ops.processLocalEvent(localEvent(L::Delete, work("A/B"))));
    EXPECT_EQ(0u, requestsOf("DELETE", "/api/"));
    EXPECT_TRUE(logged("Dossier modifie sur la plateforme, il va etre retelecharge"));
    EXPECT_TRUE(fs::is_directory(work("A/B/C")));
    std::set<std::string> announced;
    for (const local_ptr& e : manager->counterEvents())
        announced.insert(e->getSourcePath());
    EXPECT_EQ((std::set<std::string>{work("A"), work("A/B"), work("A/B/C")}), announced);
    // Both trees still know the whole tree at the paths now on disk.
    for (const char* folder : {"A", "A/B", "A/B/C"}) {
        EXPECT_EQ(ids[folder], localPathId(work(folder), false)) << folder;
        EXPECT_EQ(ids[folder], remotePathId(work(folder), false)) << folder;
    }
    std::set<std::pair<int, long long>> queued;
    for (const remote_ptr& e : manager->remoteEvents())
        queued.insert({e->getEventType(), e->getTargetId()});
    const std::set<std::pair<int, long long>> expected = {{RemoteEventEntity::AddDir, ids["A/B"]},
                                                          {RemoteEventEntity::AddDir, ids["A/B/C"]},
                                                          {RemoteEventEntity::AddFile, ids["A/B/C/f.txt"]}};
    EXPECT_EQ(expected, queued);
}

// Made again only inside the task folder: a parent replaced meanwhile by a
// link to a folder elsewhere is not followed.
TEST_F(Deletion, AParentReplacedByALinkIsNotFollowedWhenTheFolderIsMadeAgain)
{
    platform.tree().add_file(static_cast<std::uint64_t>(ids["A/B"]), "new.txt", "new", "2002");
    fs::remove_all(work("A/B"));
    const std::string outside = home.home() + "/outside";
    fs::create_directories(outside);
    platform.script("GET", "/api/folder/{id}", {FaultStep::held([this, outside] {
                        fs::remove_all(work("A"));
                        fs::create_directory_symlink(outside, work("A"));
                    })});

    EXPECT_TRUE(ops.processLocalEvent(localEvent(L::Delete, work("A/B"))));
    EXPECT_EQ(0u, requestsOf("DELETE", "/api/"));
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(manager->counterEvents().isEmpty());
}

// A failed read of the platform's folder leaves open whether it received
// content meanwhile: nothing is deleted there on that guess; the next attempt
// reads it and keeps the folder with what it received.
TEST_F(Deletion, AFolderWhoseListingFailsIsNotDeletedUntilItIsRead)
{
    platform.tree().add_file(static_cast<std::uint64_t>(ids["A"]), "new.txt", "new", "2002");
    platform.script_always("GET", "/api/folder/{id}", FaultStep::answer(500));
    fs::remove_all(work("A"));
    const local_ptr e = localEvent(L::Delete, work("A"));

    EXPECT_FALSE(ops.processLocalEvent(e));
    EXPECT_TRUE(retried(e));
    EXPECT_EQ(0u, requestsOf("DELETE", "/api/"));
    EXPECT_TRUE(platform.tree().node(static_cast<std::uint64_t>(ids["A"])));
    EXPECT_EQ(ids["A"], remotePathId(work("A"), false));
    EXPECT_FALSE(internal_locks::get_instance()->is_locked(work("A"))) << "released on a failure too";

    platform.clear_faults();
    EXPECT_TRUE(ops.processLocalEvent(e));
    EXPECT_EQ(0u, requestsOf("DELETE", "/api/"));
    EXPECT_TRUE(platform.tree().node(static_cast<std::uint64_t>(ids["A"])));
    EXPECT_TRUE(logged("Dossier modifie sur la plateforme, il va etre retelecharge"));
}

} // namespace

} // namespace RUVED_UNITY_ID
