// Uploads the platform failed (5xx) or left unanswered wait before their
// next try, 1 s doubling up to 30 s; failures about the file or its name come
// back at once, and another member's lock waits its own minute. A waiting
// upload is pending work, blocks nothing else, and ends without a try when a
// newer event of its path comes or its task goes.
#include "MiscClasses/apiresponse_code.h"
#include "api/apiresponse.h"
#include "engine/spaced_retries.h"
#include "tests/engine/transfers_fixture.h"
#include "tests/support/case_name.h"

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

// How the coordinator takes an upload that failed the way the row says.
struct RefusalCase
{
    const char* name;
    int failure; // what the upload records on the event (an ApiResponse)
    int wait_ms; // before the next try; 0: back to the local queue at once
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class UploadRefusal : public Transfers, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(UploadRefusal, NextTryWaitsByWhyTheUploadFailed)
{
    const RefusalCase& c = GetParam();
    EventManager& m = with_pool(2);
    local_ptr save = upload("/u/refused.txt");
    refuse(m, save, c.failure);

    m.runOnCoordinator([&] {
        EXPECT_EQ(m.localEvents().contains(save), c.wait_ms == 0)
            << "at once only when nothing is waited for";
    });
    if (c.wait_ms == 0) {
        EXPECT_TRUE(
            scheduler->recorded_of({spaced_retries::FIRST_WAIT_MS, EventManager::LOCKED_UPLOAD_RETRY_MS})
                .empty());
        return;
    }
    ASSERT_TRUE(scheduler->pending(c.wait_ms));
    ASSERT_TRUE(scheduler->fire(c.wait_ms, m));
    m.runOnCoordinator([&] { EXPECT_TRUE(m.localEvents().contains(save)) << "tried again after the wait"; });
}

INSTANTIATE_TEST_SUITE_P(
    Table, UploadRefusal,
    ::testing::Values(
        RefusalCase{"CheckAnswered500", transfer_failure_for_status(500), spaced_retries::FIRST_WAIT_MS},
        RefusalCase{"CheckAnswered503", transfer_failure_for_status(503), spaced_retries::FIRST_WAIT_MS},
        // A send cut before its answer leaves the platform's task for a resume.
        RefusalCase{"SendCut", ApiResponse::NoAnswer, spaced_retries::FIRST_WAIT_MS},
        RefusalCase{"NoAnswer", transfer_failure_for_status(0), spaced_retries::FIRST_WAIT_MS},
        RefusalCase{"NameRefused422", transfer_failure_for_status(422), 0},
        RefusalCase{"NameClashesOrUnknownFailure", ApiResponse::OtherError, 0},
        RefusalCase{"Quota507", transfer_failure_for_status(507), 0},
        RefusalCase{"LockedByAnotherMember423", transfer_failure_for_status(423),
                    EventManager::LOCKED_UPLOAD_RETRY_MS}),
    ruvedtest::CaseName());

// One failure after another: each wait twice the one before, up to 30 s.
TEST_F(Transfers, WaitsOfAnUploadThePlatformKeepsFailingDoubleUpToThirtySeconds)
{
    EventManager& m = with_pool(2);
    local_ptr save = upload("/u/busy.txt");
    for (const int wait : {1000, 2000, 4000, 8000, 16000, 30000, 30000}) {
        refuse(m, save, ServerError);
        ASSERT_TRUE(scheduler->pending(wait)) << wait;
        ASSERT_TRUE(scheduler->fire(wait, m));
        m.runOnCoordinator([&] { EXPECT_EQ(m.feedLocalProcessThread(), QList<local_ptr>{save}); });
    }
    EXPECT_TRUE(logged("[NEvt] Upload en echec, plateforme indisponible : nouvel essai dans 30000 ms, "
                       "fina=\"/u/busy.txt\""));
}

TEST_F(Transfers, UploadWaitingForItsRetryIsPendingAndBlocksNoOtherUpload)
{
    EventManager& m = with_pool(2);
    local_ptr save = upload("/u/busy.txt");
    refuse(m, save, NoAnswer);

    m.runOnCoordinator([&] {
        EXPECT_EQ(m.uploadsWaitingToBeTriedAgain(), 1u);
        m.calculateNumberEventList();
        EXPECT_EQ(m.getPendingEventNumber(), 1) << "the wait for idleness waits for it";
    });
    queue(m, upload("/u/other.txt"));
    EXPECT_NE(holding("/u/other.txt"), nullptr) << "another file goes meanwhile";
}

TEST_F(Transfers, NewerChangeOfThePathEndsTheWaitWithoutATry)
{
    EventManager& m = with_pool(2);
    local_ptr save = upload("/u/busy.txt");
    refuse(m, save, ServerError);

    LocalEventEntity deleted(LocalEventEntity::Watcher);
    deleted.setEventType(LocalEventEntity::Delete);
    deleted.setSourcePath("/u/busy.txt");
    deleted.setTaskId(1);
    m.addLocalEventList(QList<LocalEventEntity>{deleted});
    m.runOnCoordinator([&] { EXPECT_EQ(m.uploadsWaitingToBeTriedAgain(), 0u); });
    ASSERT_TRUE(scheduler->fire(spaced_retries::FIRST_WAIT_MS, m));
    m.runOnCoordinator(
        [&] { EXPECT_FALSE(m.localEvents().contains(save)) << "the deletion is what is left"; });
}

TEST_F(Transfers, StoppedTaskEndsTheWaitsOfItsUploads)
{
    EventManager& m = with_pool(2);
    local_ptr save = upload("/u/busy.txt");
    refuse(m, save, ServerError);

    m.removeLocalEventInTask(1);
    m.runOnCoordinator([&] { EXPECT_EQ(m.uploadsWaitingToBeTriedAgain(), 0u); });
    ASSERT_TRUE(scheduler->fire(spaced_retries::FIRST_WAIT_MS, m));
    m.runOnCoordinator([&] { EXPECT_FALSE(m.localEvents().contains(save)); });
}

// Its attempts spent while the platform still fails, the upload is set aside
// for the delayed put-back, which gives it one more run and upload a round.
TEST_F(Transfers, UploadSpentWhileThePlatformFailsWaitsForTheDelayedPutBack)
{
    EventManager& m = with_pool(2);
    local_ptr save = upload("/u/busy.txt");
    save->setEventId(41);
    for (int i = 0; i < 9; ++i)
        save->addAttempt();
    refuse(m, save, ServerError);

    m.runOnCoordinator([&] {
        EXPECT_TRUE(m.delayedLocalEvents().contains(save));
        EXPECT_EQ(m.uploadsWaitingToBeTriedAgain(), 0u);
        m.loadDelayedEventList();
        EXPECT_TRUE(m.localEvents().contains(save));
    });
    save->addAttempt(); // the local run's
    EXPECT_TRUE(save->isValidEvent()) << "its upload still has an attempt";
}

// A new task's first synchronisation is not declared over while one of its
// uploads waits for its retry.
TEST_F(Transfers, FirstSynchronisationDoesNotEndWhileAnUploadWaits)
{
    TaskManager::getInstance()->setFullSyncTask(false, 1);
    TaskManager::getInstance()->setCanStartFullSync(1, true);
    EventManager& m = with_pool(2);
    local_ptr waiting = upload("/u/busy.txt");
    refuse(m, waiting, ServerError);

    queue(m, upload("/u/sent.txt"));
    end(m, holding("/u/sent.txt"), true);
    EXPECT_FALSE(TaskManager::getInstance()->isFullySyncOnce(1));

    ASSERT_TRUE(scheduler->fire(spaced_retries::FIRST_WAIT_MS, m));
    m.runOnCoordinator([&] { EXPECT_EQ(m.feedLocalProcessThread(), QList<local_ptr>{waiting}); });
    queue(m, waiting);
    end(m, holding("/u/busy.txt"), true);
    EXPECT_TRUE(TaskManager::getInstance()->isFullySyncOnce(1));
}

} // namespace

} // namespace RUVED_UNITY_ID
