// The local folder move road against the fake platform on real folders:
// renames, moves, a move that also renames, refusals undone on disk as the
// client's own changes, and the statuses no branch expects.
#include "tests/engine/localops_fixture.h"

#include "engine/FolderWatcher.h"
#include "engine/LocalEventProcessThread.h"
#include "engine/executor_factory.h"
#include "engine/executor_seams.h"
#include "engine/move_refusal_warnings.h"
#include "tests/support/case_name.h"

#include <set>

namespace RUVED_UNITY_ID {

namespace fs = boost::filesystem;
using namespace enginetest;
using ruvedtest::FaultStep;
using L = LocalEventEntity;

namespace {

class Move : public LocalOpsRoad
{
protected:
    void SetUp() override
    {
        LocalOpsRoad::SetUp();
        build({"A", "A/a.txt", "A/Sub", "A/Sub/s.txt", "B"});
        executor_seams::move_refused_warning_slot().install(std::make_shared<CallbackMoveWarning>(
            [this](const std::string& path) { warned.push_back(path); }));
    }

    // The user moved or renamed Work/A to the relative path `to`.
    local_ptr moved(const std::string& to)
    {
        fs::rename(work("A"), work(to));
        local_ptr e = localEvent(L::Move, work(to));
        e->setFolderId(ids["A"]);
        return e;
    }

    ruvedtest::PlatformNode platformA()
    {
        return *platform.tree().node(static_cast<std::uint64_t>(ids["A"]));
    }

    std::set<std::string> counterPaths() const
    {
        std::set<std::string> paths;
        for (const local_ptr& e : manager->counterEvents())
            paths.insert(e->getSourcePath());
        return paths;
    }

    // The real watcher on the task folder, its events into the local queue.
    void watchTask()
    {
        LocalEventListener* listener = LocalEventListener::getInstance();
        useIntake([this](const L& e) { manager->addLocalEvent(e); });
        ASSERT_TRUE(listener->addWatcher(task, base));
    }

    bool queued(const std::string& path) const
    {
        for (const local_ptr& e : manager->localEvents())
            if (e->getSourcePath() == path || e->getDestPath() == path)
                return true;
        return false;
    }

    std::vector<std::string> warned;
};

TEST_F(Move, RenameInPlaceRenamesOnThePlatformAndInBothTrees)
{
    const local_ptr e = moved("A2");
    EXPECT_TRUE(ops.processLocalEvent(e));
    EXPECT_EQ("A2", platformA().name);
    EXPECT_EQ(static_cast<std::uint64_t>(workId), platformA().parent_id);
    EXPECT_EQ(ids["A"], localPathId(work("A2"), false));
    EXPECT_EQ(ids["A"], remotePathId(work("A2"), false));
    EXPECT_EQ(0, localPathId(work("A"), false));
    EXPECT_EQ(static_cast<int>(FileStatus::Ok), badge(work("A2")));
    EXPECT_EQ(static_cast<int>(FileStatus::Ok), badge(work("A2/Sub/s.txt")));
    // The watcher's rename: the content comes back as creation events.
    std::set<std::string> created;
    for (const QList<LocalEventEntity>& batch : ops.batches)
        for (const LocalEventEntity& c : batch)
            created.insert(c.getSourcePath());
    EXPECT_EQ((std::set<std::string>{work("A2/a.txt"), work("A2/Sub"), work("A2/Sub/s.txt")}), created);
    EXPECT_TRUE(logged("[LclE] Folder renamed: generated 1 subfolders + 2 files for: " + work("A2")));
}

TEST_F(Move, MoveUnderAnotherParentMovesWithoutCreationEvents)
{
    const local_ptr e = moved("B/A");
    EXPECT_TRUE(ops.processLocalEvent(e));
    EXPECT_EQ(static_cast<std::uint64_t>(ids["B"]), platformA().parent_id);
    EXPECT_EQ("A", platformA().name);
    EXPECT_EQ(ids["A"], localPathId(work("B/A"), false));
    EXPECT_EQ(ids["A"], remotePathId(work("B/A"), false));
    EXPECT_TRUE(ops.batches.empty());
    EXPECT_EQ(1u, requestsOf("PUT", "/api/folder/" + std::to_string(ids["A"]))) << "no rename sent";
}

TEST_F(Move, MoveThatAlsoRenamesSendsTheRenameToo)
{
    const local_ptr e = moved("B/A3");
    EXPECT_TRUE(ops.processLocalEvent(e));
    EXPECT_EQ(static_cast<std::uint64_t>(ids["B"]), platformA().parent_id);
    EXPECT_EQ("A3", platformA().name);
    EXPECT_EQ(ids["A"], localPathId(work("B/A3"), false));
    EXPECT_EQ(ids["A"], remotePathId(work("B/A3"), false));
    EXPECT_TRUE(fs::is_directory(work("B/A3")));
}

TEST_F(Move, MoveIntoAnUnknownFolderIsFinishedWithoutAPlatformCall)
{
    fs::create_directories(work("Unknown"));
    const local_ptr e = moved("Unknown/A");
    const std::size_t before = platform.requests().size();
    EXPECT_TRUE(ops.processLocalEvent(e));
    EXPECT_EQ(before, platform.requests().size());
    EXPECT_EQ(static_cast<int>(FileStatus::Synchronizing), badge(work("Unknown/A")));
}

TEST_F(Move, RefusedRenameIsUndoneOnDiskAsTheClientsOwnChange)
{
    ruvedtest::NodeRights rights;
    rights.write = false;
    ASSERT_TRUE(
        platform.tree().set_rights(static_cast<std::uint64_t>(ids["A"]), account.id, rights, account.id));
    const local_ptr e = moved("A2");
    EXPECT_TRUE(ops.processLocalEvent(e));
    EXPECT_TRUE(fs::is_directory(work("A/Sub")));
    EXPECT_FALSE(fs::exists(work("A2")));
    EXPECT_EQ("A", platformA().name);
    EXPECT_EQ(
        (std::set<std::string>{work("A"), work("A/a.txt"), work("A/Sub"), work("A/Sub/s.txt"), work("A2")}),
        counterPaths());
    EXPECT_TRUE(warned.empty()) << "a refused rename shows no warning";
}

TEST_F(Move, RefusedMoveShowsTheWarningAndPutsTheFolderBack)
{
    ruvedtest::NodeRights rights;
    rights.write = false;
    ASSERT_TRUE(
        platform.tree().set_rights(static_cast<std::uint64_t>(ids["B"]), account.id, rights, account.id));
    const local_ptr e = moved("B/A9");
    EXPECT_TRUE(ops.processLocalEvent(e));
    EXPECT_EQ(std::vector<std::string>{work("B/A9")}, warned);
    // Back under its parent, under the platform's name.
    EXPECT_TRUE(fs::is_directory(work("A/Sub")));
    EXPECT_FALSE(fs::exists(work("B/A9")));
    EXPECT_EQ(static_cast<std::uint64_t>(workId), platformA().parent_id);
    EXPECT_EQ(ids["A"], localPathId(work("A"), false));
}

TEST_F(Move, FolderThatCannotBePutBackWithdrawsItsCounterEvents)
{
    ruvedtest::NodeRights rights;
    rights.write = false;
    ASSERT_TRUE(
        platform.tree().set_rights(static_cast<std::uint64_t>(ids["A"]), account.id, rights, account.id));
    const local_ptr e = moved("A2");
    // The old name is taken meanwhile by a folder with content.
    fs::create_directories(work("A"));
    ruvedtest::write_file(work("A/new.txt"), "taken");
    EXPECT_FALSE(ops.processLocalEvent(e));
    EXPECT_TRUE(counterPaths().empty());
    EXPECT_TRUE(fs::is_directory(work("A2")));
}

TEST_F(Move, DefaultWarningReachesTheUserWithTheTranslatedText)
{
    executor_seams::move_refused_warning_slot().install(nullptr);
    EXPECT_FALSE(executor_seams::move_refused_warning_slot().installed());
    executor_seams::warnMoveRefused(work("B/A"));
    EXPECT_TRUE(logged(internationalizationmanager::get_instance()->get_translation_for(
        "WARNING_FOLDER_MOVE_FORBIDDEN_BY_SERVER", work("B/A"))));
}

// Platform answers to a rename that leave it undone: the event is tried
// again; an answer no branch expects (404) also shows Offline.
struct StatusRow
{
    std::string name;
    int http;
    int badge;
};

void PrintTo(const StatusRow& row, std::ostream* os)
{
    *os << row.name;
}

class MoveStatuses : public Move, public ::testing::WithParamInterface<StatusRow>
{
};

TEST_P(MoveStatuses, UnexpectedRenameAnswerIsAnErrorNeverASuccess)
{
    const StatusRow& row = GetParam();
    platform.script_always("PUT", "/api/folder/{id}", FaultStep::answer(row.http));
    const local_ptr e = moved("A2");
    EXPECT_FALSE(ops.processLocalEvent(e));
    EXPECT_TRUE(retried(e));
    EXPECT_EQ(row.badge, badge(work("A2")));
    EXPECT_EQ(ids["A"], localPathId(work("A"), false)) << "the trees keep the recorded name";
    EXPECT_EQ("A", platformA().name);
}

INSTANTIATE_TEST_SUITE_P(Answers, MoveStatuses,
                         ::testing::Values(StatusRow{"NotFound", 404, FileStatus::Offline},
                                           StatusRow{"ServerError", 500, FileStatus::Synchronizing},
                                           StatusRow{"PaymentRequired", 402, FileStatus::Synchronizing}),
                         ruvedtest::CaseName());

} // namespace

namespace {

// The whole road: the watcher sees the user's rename, the platform refuses
// it, and the client's own rename back never comes back as a local event.
TEST_F(Move, WatcherRefusedRenameIsUndoneWithoutAnEcho)
{
    ruvedtest::NodeRights rights;
    rights.write = false;
    ASSERT_TRUE(
        platform.tree().set_rights(static_cast<std::uint64_t>(ids["A"]), account.id, rights, account.id));
    ASSERT_NO_FATAL_FAILURE(watchTask());

    const local_ptr e = moved("A2");
    // The watcher reports the rename as the folder and each entry below it,
    // one event at a time: the report is whole once the last one is queued.
    ASSERT_TRUE(eventually([&] {
        return queued(work("A2")) && queued(work("A2/Sub")) && queued(work("A2/Sub/s.txt")) &&
               queued(work("A2/a.txt"));
    }));
    manager->removeLocalEventInTask(task);
    EXPECT_TRUE(ops.processLocalEvent(e));
    ASSERT_TRUE(fs::is_directory(work("A/Sub")));

    // A change of the user after the undo: once it is seen, so would an echo be.
    ruvedtest::write_file(work("B/later.txt"), "later");
    ASSERT_TRUE(eventually([&] { return queued(work("B/later.txt")); }));
    LocalEventListener::dispose();
    for (const local_ptr& seen : manager->localEvents())
        EXPECT_EQ(work("B/later.txt"), seen->getSourcePath()) << seen->toString();
}

} // namespace

namespace {

TEST_F(Move, RefusalsOfOneBurstAreShownAsOneMessage)
{
    move_refusal_warnings::install();
    move_refusal_warnings::add(work("B/A"));
    move_refusal_warnings::add(work("B/C"));
    const std::string grouped = internationalizationmanager::get_instance()->get_translation_for(
        "WARNING_FOLDER_MOVES_FORBIDDEN_BY_SERVER", work("B/A") + "\n" + work("B/C"));
    ASSERT_TRUE(eventually([&] { return logged(grouped); }));

    move_refusal_warnings::add(work("B/D"));
    ASSERT_TRUE(eventually([&] {
        return logged(internationalizationmanager::get_instance()->get_translation_for(
            "WARNING_FOLDER_MOVE_FORBIDDEN_BY_SERVER", work("B/D")));
    }));
    std::size_t shown = 0;
    std::lock_guard<std::mutex> lock(log_mutex);
    for (const LogLine& line : log)
        shown += line.gui == guilogging::ERROR ? 1 : 0;
    EXPECT_EQ(2u, shown);
}

} // namespace

namespace {

// The user moved a folder into one that another member deleted on the
// platform meanwhile: the folder goes back where it was, content and all,
// instead of following the deleted one.
TEST_F(Move, MoveIntoAFolderDeletedOnThePlatformIsPutBack)
{
    ASSERT_TRUE(platform.tree().remove(static_cast<std::uint64_t>(ids["B"]), "2002"));
    const local_ptr e = moved("B/A");
    EXPECT_TRUE(ops.processLocalEvent(e));
    EXPECT_TRUE(fs::is_regular_file(work("A/a.txt")));
    EXPECT_TRUE(fs::is_regular_file(work("A/Sub/s.txt")));
    EXPECT_FALSE(fs::exists(work("B/A")));
    EXPECT_EQ(static_cast<std::uint64_t>(workId), platformA().parent_id);
    EXPECT_EQ(ids["A"], localPathId(work("A"), false));
    EXPECT_EQ(ids["A"], remotePathId(work("A"), false));
    // The way back is the client's own change.
    EXPECT_EQ(
        (std::set<std::string>{work("A"), work("A/a.txt"), work("A/Sub"), work("A/Sub/s.txt"), work("B/A")}),
        counterPaths());
    EXPECT_TRUE(warned.empty());
}

// A folder the platform no longer has at all is not put back: its own
// deletion on the platform decides.
TEST_F(Move, MoveOfAFolderDeletedOnThePlatformIsNotPutBack)
{
    ASSERT_TRUE(platform.tree().remove(static_cast<std::uint64_t>(ids["A"]), "2002"));
    const local_ptr e = moved("B/A");
    EXPECT_FALSE(ops.processLocalEvent(e));
    EXPECT_TRUE(fs::is_directory(work("B/A/Sub")));
    EXPECT_FALSE(fs::exists(work("A")));
    EXPECT_TRUE(counterPaths().empty());
}

} // namespace

namespace {

class ExecutorFileMove : public Move
{
protected:
    // The watcher's move of the synchronised file Work/A/a.txt to the relative path `to`.
    local_ptr movedFile(const std::string& to)
    {
        fs::rename(work("A/a.txt"), work(to));
        local_ptr e = localEvent(L::Move, work("A/a.txt"), true);
        e->setDestPath(work(to));
        return e;
    }
};

// The user moved a file into a folder that another member deleted on the
// platform meanwhile: the file goes back where it was before anything is
// sent, instead of a deletion on the platform and an upload into the
// deleted folder (whose deletion would then take the file). The whole road:
// the watcher's move, the local process thread, and no echo of the way back.
TEST_F(ExecutorFileMove, MoveIntoAFolderDeletedOnThePlatformIsPutBackBeforeAnythingIsSent)
{
    ASSERT_TRUE(platform.tree().remove(static_cast<std::uint64_t>(ids["B"]), "2002"));
    ASSERT_NO_FATAL_FAILURE(watchTask());
    fs::rename(work("A/a.txt"), work("B/a.txt"));
    ASSERT_TRUE(eventually([&] { return queued(work("B/a.txt")); }));
    const QList<local_ptr> seen = manager->localEvents();
    manager->removeLocalEventInTask(task);

    struct CoordinatedExecutor : executor_factory::executor_maker
    {
        explicit CoordinatedExecutor(EventManager* coordinator) : coordinator(coordinator) {}
        std::unique_ptr<EventWorker> make(QObject* parent) override
        {
            auto worker = std::make_unique<EventWorker>(true, parent);
            worker->setCoordinator(coordinator);
            return worker;
        }
        EventManager* coordinator;
    };
    executor_factory::executor_maker_slot().install(std::make_shared<CoordinatedExecutor>(manager.get()));
    LocalEventProcessThread thread;
    for (const local_ptr& e : seen)
        thread.addLocalEvent(e);
    thread.start();
    const bool ended = thread.wait(20000);
    executor_factory::executor_maker_slot().install(nullptr);
    ASSERT_TRUE(ended);

    EXPECT_TRUE(fs::is_regular_file(work("A/a.txt")));
    EXPECT_FALSE(fs::exists(work("B/a.txt")));
    EXPECT_TRUE(platform.tree().node(static_cast<std::uint64_t>(ids["A/a.txt"])).has_value());
    EXPECT_EQ(0u, requestsOf("DELETE", "/api/file"));
    EXPECT_TRUE(thread.getUploadEvent().isEmpty());
    EXPECT_TRUE(thread.getFailLocalEventList().isEmpty());
    EXPECT_EQ(ids["A/a.txt"], localPathId(work("A/a.txt"), true));
    EXPECT_TRUE(logged("[LclE] Deplacement impossible, dossier de destination absent de la plateforme"));

    // A change of the user after the way back: once it is seen, so would an echo be.
    ruvedtest::write_file(work("A/later.txt"), "later");
    ASSERT_TRUE(eventually([&] { return queued(work("A/later.txt")); }));
    LocalEventListener::dispose();
    for (const local_ptr& e : manager->localEvents())
        EXPECT_EQ(work("A/later.txt"), e->getSourcePath()) << e->toString();
}

TEST_F(ExecutorFileMove, MoveIntoAFolderThePlatformStillHasIsLeftToTheUpload)
{
    const local_ptr e = movedFile("B/a.txt");
    EXPECT_FALSE(ops.putFileMoveBack(e));
    EXPECT_TRUE(fs::is_regular_file(work("B/a.txt")));
    EXPECT_FALSE(fs::exists(work("A/a.txt")));
    EXPECT_TRUE(counterPaths().empty());
}

// Nothing is replaced: a file that took the old place meanwhile stays, and
// the move goes its ordinary way.
TEST_F(ExecutorFileMove, OldPlaceTakenMeanwhileIsNotOverwritten)
{
    ASSERT_TRUE(platform.tree().remove(static_cast<std::uint64_t>(ids["B"]), "2002"));
    const local_ptr e = movedFile("B/a.txt");
    ruvedtest::write_file(work("A/a.txt"), "newer");
    EXPECT_FALSE(ops.putFileMoveBack(e));
    EXPECT_TRUE(fs::is_regular_file(work("B/a.txt")));
    EXPECT_EQ("newer", ruvedtest::read_file(work("A/a.txt")));
    EXPECT_TRUE(counterPaths().empty());
}

} // namespace

} // namespace RUVED_UNITY_ID
