// What a transfer's end hands on to the next start: a successful download's
// thread goes to the next transfer before the download's own records are
// written, while the order that matters stays (a failed download back in
// front, the fully-synchronised rule judged on the queues the end found,
// the budgets never exceeded).
#include "storage/TaskManager.h"
#include "tests/engine/transfers_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

constexpr int REQUEUE_ERROR = 29;
constexpr int OTHER_ERROR = 5;

class TransferHandover : public Transfers
{
protected:
    // The full path of every download started, in order (coordinator's thread).
    std::vector<std::string> started;
};

TEST_F(TransferHandover, SuccessfulDownloadStartsTheNextBeforeItsOwnRecords)
{
    remote_ptr first = download(11);
    bool firstRecordedAtNextStart = true;
    pool.on_start = [&](ScriptedSlot& slot) {
        if (slot.getRemoteEvent() && slot.getRemoteEvent()->getEventId() == 12)
            firstRecordedAtNextStart = first->getStatus();
    };
    EventManager& m = with_pool(1);
    db->addEvent(*first, false);
    queue(m, first);
    queue(m, download(12));
    end(m, holding("/d/11"), true);
    ASSERT_NE(holding("/d/12"), nullptr);
    EXPECT_FALSE(firstRecordedAtNextStart);
    // The records follow all the same, in the same handling.
    EXPECT_TRUE(first->getStatus());
    EXPECT_EQ(rows("WHERE eventid='11' AND taskid=1"), std::vector<std::string>{"1|11|true|0|"});
}

TEST_F(TransferHandover, FailedDownloadRunsAgainBeforeThoseQueuedAfterIt)
{
    TaskManager::getInstance()->setFullSyncTask(true, 1);
    pool.on_start = [this](ScriptedSlot& slot) {
        if (slot.getRemoteEvent())
            started.push_back(slot.getRemoteEvent()->getFullPath());
    };
    EventManager& m = with_pool(1);
    remote_ptr failing = download(21);
    queue(m, failing);
    queue(m, download(22));
    queue(m, download(23));
    failing->setErrorType(REQUEUE_ERROR);
    const int attempts = failing->getNumberOfAttempt();
    end(m, holding("/d/21"), false);
    EXPECT_EQ(failing->getNumberOfAttempt(), attempts + 1);
    end(m, holding("/d/21"), true);
    end(m, holding("/d/22"), true);
    EXPECT_EQ(started, (std::vector<std::string>{"/d/21", "/d/21", "/d/22", "/d/23"}));
}

TEST_F(TransferHandover, FirstSynchronisationIsJudgedOnTheQueueTheEndFound)
{
    TaskManager::getInstance()->setFullSyncTask(false, 1);
    TaskManager::getInstance()->setCanStartFullSync(1, true);
    EventManager& m = with_pool(1);
    queue(m, download(31));
    // A generated download still queued keeps the task from being declared
    // synchronised, even though the end of the first starts it at once.
    remote_ptr generated = download(0);
    generated->setFullPath("/d/generated");
    queue(m, generated);
    end(m, holding("/d/31"), true);
    ASSERT_NE(holding("/d/generated"), nullptr);
    EXPECT_FALSE(TaskManager::getInstance()->isFullySyncOnce(1));
    EXPECT_FALSE(logged("est maintenant totalement synchronisee"));
    end(m, holding("/d/generated"), true);
    EXPECT_TRUE(TaskManager::getInstance()->isFullySyncOnce(1));
    EXPECT_EQ(notifier->first_sync_ends(), 1);
}

TEST_F(TransferHandover, BudgetsHoldThroughSuccessesAndFailures)
{
    TaskManager::getInstance()->setFullSyncTask(true, 1);
    pool.gated = true;
    EventManager* manager = nullptr;
    int mostDownloads = 0;
    int mostUploads = 0;
    bool overBudget = false;
    pool.on_start = [&](ScriptedSlot& slot) {
        const std::pair<int, int> now = running();
        mostDownloads = std::max(mostDownloads, now.first);
        mostUploads = std::max(mostUploads, now.second);
        // Each start stays within its direction's budget of that moment
        // (downloads start ahead on the spares, up to twice their share).
        const bool isDownload = static_cast<bool>(slot.getRemoteEvent());
        if (manager && (isDownload ? now.first > 2 * manager->getMaxDownloadThreads()
                                   : now.second > manager->getMaxUploadThreads()))
            overBudget = true;
    };
    EventManager& m = with_pool(2);
    manager = &m;
    for (int id = 1; id <= 12; ++id)
        queue(m, download(100 + id));
    queue(m, upload("/u/a"));
    queue(m, upload("/u/b"));
    for (int round = 0; round < 40; ++round) {
        std::vector<ScriptedSlot*> busy;
        for (ScriptedSlot* slot : pool.all())
            if (slot->busy())
                busy.push_back(slot);
        if (busy.empty())
            break;
        ScriptedSlot* slot = busy[static_cast<std::size_t>(round) % busy.size()];
        // Every third download fails and goes back to the remote queue.
        const bool succeeds = round % 3 != 0 || !slot->getRemoteEvent();
        if (!succeeds)
            slot->getRemoteEvent()->setErrorType(OTHER_ERROR);
        end(m, slot, succeeds);
    }
    EXPECT_FALSE(overBudget);
    EXPECT_TRUE(m.downloadEvents().isEmpty());
    EXPECT_TRUE(m.uploadEvents().isEmpty());
    EXPECT_EQ(mostDownloads, 4);
    EXPECT_EQ(mostUploads, 1);
    EXPECT_EQ(running(), std::make_pair(0, 0));
    EXPECT_FALSE(m.hasDownUpInProgress());
    // Nothing counted as running is left over: a new batch gets the whole budget.
    for (int id = 1; id <= 6; ++id)
        queue(m, download(200 + id));
    EXPECT_EQ(running(), std::make_pair(4, 0));
}

} // namespace

} // namespace RUVED_UNITY_ID
