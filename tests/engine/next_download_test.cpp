// A slot whose download ended well goes on with the next queued download
// itself: the queue's order, the budgets, holds, pause, cancellation, the
// stop and the fully-synchronised rule stay those of the coordinator's own
// start at that end.
#include "http/connectionspeedmanager.h"
#include "tests/engine/transfers_fixture.h"

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

class NextDownload : public Transfers
{
protected:
    // Ends the slot's download well, letting it take the next one, and lets
    // the coordinator act on the end; whether the slot took one.
    bool end_taking_next(EventManager& m, ScriptedSlot* slot)
    {
        EXPECT_NE(slot, nullptr);
        if (slot == nullptr)
            return false;
        const int before = slot->cleaned();
        const bool took = slot->endTakingNext();
        EXPECT_TRUE(eventually([&] { return slot->cleaned() > before; }));
        m.runOnCoordinator([] {});
        return took;
    }
    int starts()
    {
        int total = 0;
        for (ScriptedSlot* slot : pool.all()) {
            std::lock_guard<std::mutex> lock(slot->mutex);
            total += slot->starts;
        }
        return total;
    }
    remote_ptr generated(const std::string& path)
    {
        remote_ptr e = download(0);
        e->setFullPath(path);
        return e;
    }
};

TEST_F(NextDownload, TheSlotTakesTheFrontOfTheQueueAndTheCountStaysWithinTheBudget)
{
    pool.gated = true;
    EventManager& m = with_pool(2);
    std::vector<remote_ptr> queued;
    for (int id = 1; id <= 6; ++id) {
        queued.push_back(download(id));
        queue(m, queued.back());
    }
    const remote_ptr urgent = download(7);
    queue(m, urgent, true);
    ASSERT_EQ(running(), std::make_pair(4, 0));
    ScriptedSlot* first = holding("/d/1");
    ASSERT_NE(first, nullptr);

    m.runOnCoordinator([&] {
        // The end is not yet taken note of: the slot shows the download that
        // ended and already carries the front of the queue.
        EXPECT_TRUE(first->endTakingNext());
        EXPECT_EQ(first->takenAhead(), urgent);
        EXPECT_EQ(first->getRemoteEvent(), queued[0]);
        EXPECT_EQ(m.downloadEvents(), (QList<remote_ptr>{queued[4], queued[5]}));
    });
    EXPECT_TRUE(eventually([&] { return first->cleaned() == 1; }));
    m.runOnCoordinator([] {});
    EXPECT_EQ(first->getRemoteEvent(), urgent);
    EXPECT_EQ(first->takenAhead(), nullptr);
    EXPECT_TRUE(queued[0]->getStatus());
    EXPECT_EQ(running(), std::make_pair(4, 0));
    EXPECT_EQ(starts(), 4) << "the coordinator started nothing more at that end";

    // An upload halves the downloads' budget: the slots ending now free their
    // place, and the upload takes one, as the coordinator's starts did.
    queue(m, upload("/u/a"));
    EXPECT_FALSE(end_taking_next(m, holding("/d/2")));
    EXPECT_EQ(running(), std::make_pair(3, 1));
    EXPECT_FALSE(end_taking_next(m, holding("/d/3")));
    EXPECT_EQ(running(), std::make_pair(2, 1));
    // Back within the budget: the next end is replaced at once.
    EXPECT_TRUE(end_taking_next(m, holding("/d/4")));
    EXPECT_EQ(running(), std::make_pair(2, 1));
    EXPECT_NE(holding("/d/5"), nullptr);
    EXPECT_EQ(m.downloadEvents(), QList<remote_ptr>{queued[5]});
    EXPECT_EQ(pool.live->most_at_once(), 4);
}

TEST_F(NextDownload, ANonGatedPoolNeverRunsMoreDownloadsThanItsThreads)
{
    EventManager& m = with_pool(2);
    for (int id = 1; id <= 5; ++id)
        queue(m, download(id));
    for (int id = 1; id <= 3; ++id)
        EXPECT_TRUE(end_taking_next(m, holding("/d/" + std::to_string(id))));
    EXPECT_EQ(running(), std::make_pair(2, 0));
    EXPECT_TRUE(m.downloadEvents().isEmpty());
    EXPECT_EQ(pool.live->most_at_once(), 2);
    // Nothing queued: the slot takes nothing and the count goes down.
    EXPECT_FALSE(end_taking_next(m, holding("/d/4")));
    EXPECT_EQ(running(), std::make_pair(1, 0));
}

// The rule reads the queues as the end found them: a download taken at that
// end by the slot, before the coordinator looked, is still queued for it.
TEST_F(NextDownload, TheFirstSynchronisationIsNotDeclaredOverWhileADownloadTakenAheadWasQueued)
{
    TaskManager::getInstance()->setFullSyncTask(false, 1);
    TaskManager::getInstance()->setCanStartFullSync(1, true);
    EventManager& m = with_pool(2);
    queue(m, generated("/d/g1"));
    queue(m, generated("/d/g2"));
    queue(m, generated("/d/g3"));
    ASSERT_TRUE(end_taking_next(m, holding("/d/g1")));
    EXPECT_FALSE(TaskManager::getInstance()->isFullySyncOnce(1));
    EXPECT_NE(holding("/d/g3"), nullptr);
    // The next end finds the queue empty, as it did when the coordinator
    // started the last download itself.
    end(m, holding("/d/g2"), true);
    EXPECT_TRUE(TaskManager::getInstance()->isFullySyncOnce(1));
    EXPECT_EQ(notifier->first_sync_ends(), 1);
}

TEST_F(NextDownload, PausedTransfersLetNoSlotTakeTheNextDownload)
{
    EventManager& m = with_pool(2);
    for (int id = 1; id <= 3; ++id)
        queue(m, download(id));
    ConnectionSpeedManager::get_instance()->pause_transfers();
    EXPECT_FALSE(end_taking_next(m, holding("/d/1")));
    EXPECT_EQ(running(), std::make_pair(1, 0));
    EXPECT_TRUE(logged("[DBG] Transfert mis en pause par l'utilisateur..."));
    EXPECT_EQ(m.downloadEvents().size(), 1);
    ConnectionSpeedManager::get_instance()->unpause_transfers();
    ASSERT_TRUE(scheduler->fire(EventManager::PAUSE_ROUND_MS, m));
    EXPECT_EQ(running(), std::make_pair(2, 0));
    EXPECT_NE(holding("/d/3"), nullptr);
}

// A download cancelled while queued is never taken; one a slot took before the
// coordinator noted the end is the one stopped, not the download that ended.
TEST_F(NextDownload, CancelledDownloadsAreNotTakenAndOneAlreadyTakenIsStopped)
{
    EventManager& m = with_pool(2);
    const auto selective = [this](long long id, unsigned long long change) {
        remote_ptr e = download(id);
        e->setRelatedSyncChange(change);
        return e;
    };
    const remote_ptr first = download(1);
    queue(m, first);
    queue(m, download(2));
    const remote_ptr dropped = selective(3, 12);
    const remote_ptr taken = selective(4, 13);
    queue(m, dropped);
    queue(m, taken);
    m.filterEvents({12});
    ScriptedSlot* slot = holding("/d/1");
    ASSERT_NE(slot, nullptr);
    m.runOnCoordinator([&] {
        EXPECT_TRUE(slot->endTakingNext());
        EXPECT_EQ(slot->takenAhead(), taken);
        m.filterEvents({13});
        std::lock_guard<std::mutex> lock(slot->mutex);
        EXPECT_EQ(slot->interrupted, std::vector<remote_ptr>{taken});
    });
    EXPECT_TRUE(eventually([&] { return slot->cleaned() == 1; }));
    m.runOnCoordinator([] {});
    EXPECT_TRUE(first->getStatus());
    EXPECT_EQ(holding("/d/3"), nullptr);
}

TEST_F(NextDownload, DownloadsOfARemovedTaskAreNotTaken)
{
    EventManager& m = with_pool(2);
    queue(m, download(1));
    queue(m, download(2));
    queue(m, download(3, 2));
    m.removeRemoteEventInTask(2);
    EXPECT_FALSE(end_taking_next(m, holding("/d/1")));
    EXPECT_EQ(running(), std::make_pair(1, 0));
    EXPECT_EQ(holding("/d/3"), nullptr);
}

// At the stop, the download a slot took is a running one: it is asked to stop
// with the others, and no slot takes another.
TEST_F(NextDownload, TheStopReachesTheDownloadASlotTookAndLetsNoneMoreBeTaken)
{
    EventManager& m = with_pool(2);
    for (int id = 1; id <= 4; ++id)
        queue(m, download(id));
    ScriptedSlot* slot = holding("/d/1");
    ASSERT_NE(slot, nullptr);
    const remote_ptr third = m.downloadEvents().front();
    m.runOnCoordinator([&] {
        EXPECT_TRUE(slot->endTakingNext());
        m.setStopping(true);
        EXPECT_TRUE(m.stopTransfers(0));
        std::lock_guard<std::mutex> lock(slot->mutex);
        EXPECT_EQ(slot->interrupted, std::vector<remote_ptr>{third});
    });
    EXPECT_TRUE(eventually([&] { return slot->cleaned() == 1; }));
    m.runOnCoordinator([] {});
    EXPECT_FALSE(end_taking_next(m, holding("/d/2")));
    m.setStopping(false);
}

// A transfer waiting for a hold goes back in front at the end of the holder,
// which the coordinator decides: no slot takes the next download meanwhile.
TEST_F(NextDownload, ATransferWaitingForAHoldLetsNoSlotTakeTheNextDownload)
{
    pool.gated = true;
    TaskManager::getInstance()->setFullSyncTask(true, 1);
    EventManager& m = with_pool(2);
    const remote_ptr holder = download(1);
    holder->setFullPath("/d/notes.txt");
    queue(m, holder);
    const local_ptr save = upload("/d/notes.txt");
    queue(m, save);
    ScriptedSlot* uploading = carrying(save.data());
    ASSERT_NE(uploading, nullptr);
    end(m, uploading, false);
    m.runOnCoordinator([&] { ASSERT_EQ(m.transfersWaitingForAHold(), 1u); });
    for (int id = 2; id <= 5; ++id)
        queue(m, download(id));
    ASSERT_EQ(running(), std::make_pair(4, 0));

    EXPECT_FALSE(end_taking_next(m, carrying(holder.data())));
    ScriptedSlot* again = carrying(save.data());
    ASSERT_NE(again, nullptr) << "the upload runs again once the download ended";
    EXPECT_EQ(running(), std::make_pair(3, 1));
    EXPECT_EQ(holding("/d/5"), nullptr);
    m.runOnCoordinator([&] { EXPECT_EQ(m.transfersWaitingForAHold(), 0u); });
}

} // namespace

} // namespace RUVED_UNITY_ID
