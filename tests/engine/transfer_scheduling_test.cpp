// Transfer scheduling over a pool of scripted slots: per-direction budgets
// for pools of 2 and 3 threads, de-duplication, re-upload of a file saved
// again during its upload, and what each failed download leads to.
#include "MiscClasses/apiresponse_code.h"
#include "http/connectionspeedmanager.h"
#include "model/FileInfoCustom.h"
#include "model/internal_locks.h"
#include "tests/engine/transfers_fixture.h"
#include "tests/support/case_name.h"

#include <QMetaObject>

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

// With two threads and only downloads queued the budgets are 2 and 0. Downloads 1 and 2 run and 3
// waits, and the upload then changes the split to 1 and 1 without stopping a running download.
// When download 1 ends, download 2 already fills the download budget, so 3 keeps waiting and the
// upload takes the slot.
TEST_F(Transfers, TwoThreadsGiveAllToDownloadsUntilAnUploadIsQueued)
{
    EventManager& m = with_pool(2);
    queue(m, download(1));
    EXPECT_EQ(m.getMaxDownloadThreads(), 2);
    EXPECT_EQ(m.getMaxUploadThreads(), 0);
    queue(m, download(2));
    queue(m, download(3));
    // The pair reads downloads first, uploads second.
    EXPECT_EQ(running(), std::make_pair(2, 0));
    // The budgets follow the queues: with a download waiting, an upload
    // queued splits the pool.
    queue(m, upload("/u/a"));
    EXPECT_EQ(m.getMaxDownloadThreads(), 1);
    EXPECT_EQ(m.getMaxUploadThreads(), 1);
    // A download ends: the freed thread goes to the waiting upload.
    end(m, holding("/d/1"), true);
    EXPECT_EQ(running(), std::make_pair(1, 1));
}

// Five downloads fill the three slots and leave two waiting; two uploads then bring the budgets
// down to 1 and 1. The first end lets an upload in, the second starts nothing because one of each
// already runs, and the third lets download 4 start. That leaves download 5 and the second upload
// queued, with the third slot idle.
TEST_F(Transfers, ThreeThreadsWithBothQueuesBusyRunOneOfEachAndLeaveOneIdle)
{
    EventManager& m = with_pool(3);
    for (int id = 1; id <= 5; ++id)
        queue(m, download(id));
    EXPECT_EQ(running(), std::make_pair(3, 0));
    queue(m, upload("/u/a"));
    queue(m, upload("/u/b"));
    EXPECT_EQ(m.getMaxDownloadThreads(), 1);
    EXPECT_EQ(m.getMaxUploadThreads(), 1);
    for (int id = 1; id <= 3; ++id)
        end(m, holding("/d/" + std::to_string(id)), true);
    EXPECT_EQ(running(), std::make_pair(1, 1));
    EXPECT_EQ(m.downloadEvents().size(), 1);
    EXPECT_EQ(m.uploadEvents().size(), 1);
}

// Slots that wait for a turn: the pool gets as many spares, downloads are
// started ahead up to twice their budget, and the gate lets as many run at
// once as the pool has threads.
TEST_F(Transfers, SlotsWaitingForATurnDoubleThePoolAndStartDownloadsAhead)
{
    // This must be set before with_pool, which creates the manager and checks the number of slots
    // against this flag.
    pool.gated = true;
    EventManager& m = with_pool(2);
    ASSERT_EQ(pool.all().size(), 4u);
    const std::shared_ptr<transfer_gate> gate = pool.all().front()->gate;
    ASSERT_NE(gate, nullptr);
    // The slots must share a single gate, since a gate per slot could not limit how many run at
    // once over the whole pool.
    for (ScriptedSlot* slot : pool.all())
        EXPECT_EQ(slot->gate, gate);
    EXPECT_EQ(gate->capacity(), 2);
    for (int id = 1; id <= 6; ++id)
        queue(m, download(id));
    // A busy slot may still be waiting for its turn at the gate. Of six downloads, four are handed
    // out (twice the budget of 2) and two stay queued.
    EXPECT_EQ(running(), std::make_pair(4, 0));
    EXPECT_EQ(m.downloadEvents().size(), 2);
    // An upload splits the budgets: downloads start ahead up to 2 again, the
    // upload takes the slot the next download end frees.
    queue(m, upload("/u/a"));
    end(m, holding("/d/1"), true);
    end(m, holding("/d/2"), true);
    // The first end leaves three downloads, above the new limit of two, so the upload starts. The
    // second leaves two, which is the limit, so no queued download follows and one slot stays
    // empty.
    EXPECT_EQ(running(), std::make_pair(2, 1));
    // A larger thread count changes the capacity of the gate the slots already hold, so the
    // pointer taken earlier still sees it.
    m.setMaxThreadAvailable(3);
    EXPECT_EQ(gate->capacity(), 3);
}

TEST_F(Transfers, UploadsOfOnePathAreQueuedOnceAndDownloadsAreNot)
{
    EventManager& m = with_pool(2);
    queue(m, download(1));
    queue(m, download(2));
    queue(m, download(3));
    queue(m, download(3));
    // Downloads 1 and 2 occupy both threads, so the two entries for download 3 stay in the list
    // and can be counted.
    EXPECT_EQ(m.downloadEvents().size(), 2);
    queue(m, upload("/u/a"));
    queue(m, upload("/u/a"));
    // No upload can start while the downloads hold both slots, so a count of 1 comes from the
    // refusal of the duplicate and not from an upload that left the list.
    EXPECT_EQ(m.uploadEvents().size(), 1);
}

TEST_F(Transfers, PriorityDownloadGoesBeforeThoseQueued)
{
    EventManager& m = with_pool(2);
    for (int id = 1; id <= 4; ++id)
        queue(m, download(id));
    queue(m, download(9), true);
    // Downloads 1 and 2 already run, and priority does not displace them. It puts 9 ahead of 3 and
    // 4, which makes three waiting.
    ASSERT_EQ(m.downloadEvents().size(), 3);
    EXPECT_EQ(m.downloadEvents().first()->getEventId(), 9);
}

TEST_F(Transfers, FileSavedAgainDuringItsUploadIsUploadedAgainAfterIt)
{
    EventManager& m = with_pool(2);
    local_ptr first = upload("/u/report.txt");
    queue(m, first);
    ScriptedSlot* slot = holding("/u/report.txt");
    ASSERT_NE(slot, nullptr);
    // Two further saves arrive while the first upload runs. The path is kept for one later upload,
    // and the last save replaces the one before it.
    queue(m, upload("/u/report.txt"));
    local_ptr newer = upload("/u/report.txt");
    queue(m, newer);
    EXPECT_TRUE(m.uploadEvents().isEmpty()) << "not beside the running one";
    end(m, slot, true);
    ScriptedSlot* again = holding("/u/report.txt");
    ASSERT_NE(again, nullptr);
    // The saves share a path, so the pointer is what tells the newest from the one it replaced.
    EXPECT_EQ(again->getLocalEvent(), newer) << "the newest save";
    end(m, again, true);
    EXPECT_EQ(holding("/u/report.txt"), nullptr) << "uploaded twice, not more";
    EXPECT_TRUE(m.uploadEvents().isEmpty());
}

// Two uploads fail, one with no attempt behind it and one with ten. The first returns to the local
// events with its process flag cleared, so that it can be handled again; the second does not
// return.
TEST_F(Transfers, FailedUploadGoesBackAsALocalEventWhileItHasAttemptsLeft)
{
    EventManager& m = with_pool(2);
    local_ptr e = upload("/u/a");
    queue(m, e);
    end(m, holding("/u/a"), false);
    EXPECT_TRUE(logged("[DBG] attempt=0 fina=\"/u/a\" impossible d'uploader le fichier"));
    EXPECT_TRUE(m.localEvents().contains(e));
    EXPECT_FALSE(e->isProcess());

    local_ptr spent = upload("/u/b");
    // Nine attempts still let the upload be queued and reach a slot. The tenth is added while the
    // slot holds it, so the limit is met at the failure and not at the queueing.
    for (int i = 0; i < 9; ++i)
        spent->addAttempt();
    queue(m, spent);
    spent->addAttempt();
    end(m, holding("/u/b"), false);
    EXPECT_FALSE(m.localEvents().contains(spent));
}

TEST_F(Transfers, DownloadOfAnEventWithoutAttemptsIsRefusedAndClosed)
{
    EventManager& m = with_pool(2);
    remote_ptr e = download(5);
    // The event is stored first so that its closing can be read back from the database as well as
    // from the object.
    db->addEvent(*e, false);
    // Eleven attempts are set before queueing, so the refusal comes from the queueing itself: the
    // event never enters the list, and both its status and its row become true.
    for (int i = 0; i < 11; ++i)
        e->addAttempt();
    queue(m, e);
    EXPECT_TRUE(logged(
        "[NEvt] Evenement de telechargement abandonne : Nombre de tentative maximale atteinte evid=5"));
    EXPECT_TRUE(e->getStatus());
    EXPECT_TRUE(m.downloadEvents().isEmpty());
    EXPECT_EQ(rows("WHERE eventid='5' AND taskid=1"), std::vector<std::string>{"1|5|true|0|"});
}

// One row of the failure table: the error and the attempts found on the download when it fails,
// whether its task has been fully synchronised once, and the list where it must end up.
struct FailureCase
{
    const char* name;
    int errorType;
    int attemptsBefore;
    bool syncedOnce;
    const char* destination; // "download-front", "new-sync", "proxy", "remote"
};

class DownloadFailure : public Transfers, public ::testing::WithParamInterface<FailureCase>
{
};

// Fails download 7 with the error and attempts of the case, then looks for it in the coordinator's
// lists. Downloads 7 and 8 take the two slots and 9 waits, so a place at the front of the queue
// means 7 was put before another download.
TEST_P(DownloadFailure, GoesWhereItsErrorSends)
{
    const FailureCase c = GetParam();
    TaskManager::getInstance()->setFullSyncTask(c.syncedOnce, 1);
    EventManager& m = with_pool(2);
    remote_ptr e = download(7);
    queue(m, e);
    queue(m, download(8));
    queue(m, download(9));
    // The attempts are added once the slot holds the event, so they count for the failure and
    // cannot get the event refused on queueing.
    for (int i = 0; i < c.attemptsBefore; ++i)
        e->addAttempt();
    e->setErrorType(c.errorType);
    end(m, holding("/d/7"), false);
    // An event that leaves the download queue must lose its process flag to be taken up again
    // later. One put back at the front is exempt, because it may already be in a slot again.
    if (std::string(c.destination) != "download-front") {
        EXPECT_FALSE(e->isProcess());
    }
    std::string where = "none";
    // The lists are read on the coordinator's thread, so they cannot change halfway through the
    // search.
    m.runOnCoordinator([&] {
        if (!m.downloadEvents().isEmpty() && m.downloadEvents().first()->getEventId() == 7)
            where = "download-front";
        else if (holding("/d/7"))
            where = "download-front"; // taken again at once by the freed thread
        else if (!m.newSyncRemoteEvents().isEmpty())
            where = "new-sync";
        else if (!m.proxyDelayedRemoteEvents().isEmpty())
            where = "proxy";
        else if (m.remoteEvents().contains(e))
            where = "remote";
    });
    EXPECT_EQ(where, c.destination);
    // A new try from the front costs one attempt: a case that starts with 9 ends with 10.
    if (std::string(c.destination) == "download-front") {
        EXPECT_EQ(e->getNumberOfAttempt(), c.attemptsBefore + 1);
    }
}

// Error 29 depends on the attempts: with 9 the download is queued again, with 10 it goes to the
// new synchronisation list, synchronised or not. Error 30 leads to the proxy list with 3 attempts
// as with 10. Error 5 depends on the synchronisation alone: remote events once the task has been
// synchronised, the new synchronisation list before that.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadFailure,
    ::testing::Values(FailureCase{"QueueAgainWithAttemptsLeftSynced", 29, 9, true, "download-front"},
                      FailureCase{"QueueAgainWithAttemptsLeftNotSynced", 29, 9, false, "download-front"},
                      FailureCase{"QueueAgainOutOfAttemptsSynced", 29, 10, true, "new-sync"},
                      FailureCase{"QueueAgainOutOfAttemptsNotSynced", 29, 10, false, "new-sync"},
                      FailureCase{"ProxyBusySynced", 30, 3, true, "proxy"},
                      FailureCase{"ProxyBusyNotSynced", 30, 10, false, "proxy"},
                      FailureCase{"OtherErrorSynced", 5, 0, true, "remote"},
                      FailureCase{"OtherErrorNotSynced", 5, 0, false, "new-sync"}),
    ruvedtest::CaseName());

// Both downloads run at the same time. The task already counts as synchronised when 11 ends, with
// 12 still in its slot, and the end of 12 must not announce it a second time.
TEST_F(Transfers, LastDownloadOfAFirstSynchronisationAnnouncesItOnce)
{
    TaskManager::getInstance()->setFullSyncTask(false, 1);
    // Mind the argument order: this setter takes the task first, while setFullSyncTask takes it
    // last.
    TaskManager::getInstance()->setCanStartFullSync(1, true);
    EventManager& m = with_pool(2);
    remote_ptr a = download(11);
    remote_ptr b = download(12);
    // Only 11 gets a row, which is the one read back at the end to check that its download closed
    // it.
    db->addEvent(*a, false);
    queue(m, a);
    queue(m, b);
    end(m, holding("/d/11"), true);
    EXPECT_TRUE(TaskManager::getInstance()->isFullySyncOnce(1));
    end(m, holding("/d/12"), true);
    EXPECT_EQ(notifier->first_sync_ends(), 1);
    EXPECT_TRUE(a->getStatus());
    EXPECT_EQ(rows("WHERE eventid='11' AND taskid=1"), std::vector<std::string>{"1|11|true|0|"});
}

// A generated download has event id 0 and so no platform row of its own to close. It points to
// platform event 40 through its related id, and since no other download refers to 40, the
// successful end closes that row.
TEST_F(Transfers, GeneratedDownloadClosesItsPlatformEventOnceNoOtherStandsForIt)
{
    EventManager& m = with_pool(2);
    RemoteEventEntity platformEvent = event(40, E::AddFile, 1, 500, 1);
    db->addEvent(platformEvent, false);
    remote_ptr generated = download(0);
    generated->setRelatedEventId(40);
    // The path replaces the "/d/0" that the helper derives from the id, and is what finds the slot
    // afterwards.
    generated->setFullPath("/d/generated");
    queue(m, generated);
    end(m, holding("/d/generated"), true);
    EXPECT_EQ(rows("WHERE eventid='40' AND taskid=1"), std::vector<std::string>{"1|40|true|0|"});
}

TEST_F(Transfers, PausedTransfersStartNothingAndAskAgainOnATimer)
{
    EventManager& m = with_pool(2);
    // The pause comes before the queueing, so the download meets it on the first attempt to
    // schedule and leaves a timed wait instead of a busy slot.
    ConnectionSpeedManager::get_instance()->pause_transfers();
    queue(m, download(1));
    EXPECT_EQ(running(), std::make_pair(0, 0));
    EXPECT_TRUE(logged("[DBG] Transfert mis en pause par l'utilisateur..."));
    ASSERT_TRUE(scheduler->pending(EventManager::PAUSE_ROUND_MS));
    ConnectionSpeedManager::get_instance()->unpause_transfers();
    // Firing the recorded wait by hand runs the next scheduling round at once, and that round
    // finds the transfers resumed and starts the download.
    ASSERT_TRUE(scheduler->fire(EventManager::PAUSE_ROUND_MS, m));
    EXPECT_EQ(running(), std::make_pair(1, 0));
}

// A transfer refused because the client's own running transfer holds its
// path waits for that transfer's end: no attempt is spent meanwhile, and it
// runs again as soon as the path is free.
TEST_F(Transfers, DownloadRefusedByTheUploadOfItsPathRunsAgainWhenThatUploadEnds)
{
    // With the task synchronised, a refusal that found no running transfer on the path would send
    // the event to the remote events, so its absence from that list below means something.
    TaskManager::getInstance()->setFullSyncTask(true, 1);
    EventManager& m = with_pool(2);
    queue(m, upload("/d/draft.txt"));
    ScriptedSlot* uploading = holding("/d/draft.txt");
    ASSERT_NE(uploading, nullptr);
    remote_ptr echo = download(21);
    echo->setFullPath("/d/draft.txt");
    queue(m, echo);
    // Upload and download now share a path, so a search by path could return the upload's slot.
    // The event's address picks the right one.
    ScriptedSlot* downloading = carrying(echo.data());
    ASSERT_NE(downloading, nullptr);
    // Read before the refusal, to compare with the count once the download has been started again.
    const int attempts = echo->getNumberOfAttempt();
    echo->setErrorType(31);                              // the destination is held
    echo->setTarget(std::make_shared<FileInfoCustom>()); // the record read before the upload ended
    end(m, downloading, false);

    EXPECT_TRUE(logged("[NEvt] Telechargement en attente de la fin du transfert en cours sur le meme chemin, "
                       "evid=21 fina=\"/d/draft.txt\""));
    m.runOnCoordinator([&] {
        EXPECT_FALSE(m.remoteEvents().contains(echo)) << "not retried while the upload holds the path";
        EXPECT_TRUE(m.downloadEvents().isEmpty());
        EXPECT_TRUE(m.delayedRemoteEvents().isEmpty());
        EXPECT_EQ(m.transfersWaitingForAHold(), 1u);
    });
    // The refused download has left its slot while the upload keeps running undisturbed.
    EXPECT_EQ(holding("/d/draft.txt"), uploading);

    // The end of the upload is the only trigger here: no timer is fired and nothing is queued
    // again by hand.
    end(m, uploading, true);
    ScriptedSlot* again = holding("/d/draft.txt");
    ASSERT_NE(again, nullptr) << "started again once the upload ended";
    EXPECT_EQ(again->getRemoteEvent(), echo);
    EXPECT_EQ(echo->getNumberOfAttempt(), attempts) << "the wait spent no attempt";
    EXPECT_EQ(echo->getTarget(), nullptr) << "the platform's record is read again";
    m.runOnCoordinator([&] { EXPECT_EQ(m.transfersWaitingForAHold(), 0u); });
}

// Downloads of a folder switched on, parked when the folder is switched off
// again (one waiting for the upload of its path, one set aside while the
// platform's proxy served the file): neither comes back afterwards.
TEST_F(Transfers, ParkedDownloadsOfACancelledSyncChangeDoNotComeBack)
{
    TaskManager::getInstance()->setFullSyncTask(true, 1);
    EventManager& m = with_pool(2);
    // Builds downloads tied to synchronisation change 12, the number later given to filterEvents
    // to cancel them.
    const auto selective = [](long long target, const std::string& path) {
        auto e = remote_ptr::create(E::SelectiveSync);
        e->setEventType(E::AddFile);
        e->setTaskId(1);
        e->setTargetId(target);
        e->setRelatedSyncChange(12);
        e->setFullPath(path);
        return e;
    };
    // The upload keeps one slot throughout. The held download uses the other and leaves it on its
    // refusal, which frees it for the proxied one.
    queue(m, upload("/d/draft.txt"));
    ScriptedSlot* uploading = holding("/d/draft.txt");
    ASSERT_NE(uploading, nullptr);
    remote_ptr held = selective(31, "/d/draft.txt");
    queue(m, held);
    held->setErrorType(31);
    end(m, carrying(held.data()), false);
    remote_ptr proxied = selective(32, "/d/proxied.txt");
    queue(m, proxied);
    proxied->setErrorType(EventManager::PROXY_BUSY_ERROR);
    end(m, carrying(proxied.data()), false);
    m.runOnCoordinator([&] {
        // An ASSERT inside a lambda leaves only the lambda, so the lines after this block run even
        // when it fails.
        ASSERT_EQ(m.transfersWaitingForAHold(), 1u);
        ASSERT_EQ(m.proxyDelayedRemoteEvents().size(), 1);
    });

    // The cancellation has to reach the parked events too, since they are in neither the download
    // queue nor a slot at this point.
    m.filterEvents({12});
    m.runOnCoordinator([&] {
        EXPECT_EQ(m.transfersWaitingForAHold(), 0u);
        EXPECT_TRUE(m.proxyDelayedRemoteEvents().isEmpty());
    });
    // The two events that would normally bring the parked downloads back are now played in turn:
    // the end of the upload, then the proxy timer.
    end(m, uploading, true);
    EXPECT_EQ(holding("/d/draft.txt"), nullptr) << "not started again when the upload ended";
    m.runOnCoordinator([&] {
        // Invoking the timer's signal by name emits it directly on the coordinator's thread, so
        // its handler runs without waiting for the real delay.
        QMetaObject::invokeMethod(m.loadProxyDelayedTimerObject(), "timeout", Qt::DirectConnection);
        EXPECT_TRUE(m.remoteEvents().isEmpty());
        EXPECT_TRUE(m.downloadEvents().isEmpty());
    });
    EXPECT_EQ(holding("/d/proxied.txt"), nullptr);
}

// The mirror case: the save is refused while a download of the same path runs. No error value is
// set on it, so the running download is enough to make it wait, and the very same event starts
// when that download ends.
TEST_F(Transfers, UploadRefusedByTheDownloadOfItsPathRunsAgainWhenThatDownloadEnds)
{
    EventManager& m = with_pool(2);
    remote_ptr incoming = download(22);
    incoming->setFullPath("/d/notes.txt");
    queue(m, incoming);
    ScriptedSlot* downloading = holding("/d/notes.txt");
    ASSERT_NE(downloading, nullptr);
    local_ptr save = upload("/d/notes.txt");
    queue(m, save);
    ScriptedSlot* uploading = carrying(save.data());
    ASSERT_NE(uploading, nullptr);
    end(m, uploading, false);

    m.runOnCoordinator([&] {
        EXPECT_FALSE(m.localEvents().contains(save)) << "not retried while the download holds the path";
        EXPECT_TRUE(m.uploadEvents().isEmpty());
    });
    end(m, downloading, true);
    ScriptedSlot* again = holding("/d/notes.txt");
    ASSERT_NE(again, nullptr) << "started again once the download ended";
    EXPECT_EQ(again->getLocalEvent(), save) << "the save is not lost";
}

// The same error 31 with no transfer running on the path. There is no end to wait for, so the
// download must not be parked, where nothing would wake it; it goes to the remote events of its
// synchronised task.
TEST_F(Transfers, DownloadRefusedWithNoTransferOfItsPathRunningGoesBackAsBefore)
{
    TaskManager::getInstance()->setFullSyncTask(true, 1);
    EventManager& m = with_pool(2);
    remote_ptr e = download(23);
    queue(m, e);
    e->setErrorType(31); // held by something other than a transfer
    end(m, holding("/d/23"), false);
    m.runOnCoordinator([&] {
        EXPECT_TRUE(m.remoteEvents().contains(e));
        EXPECT_EQ(m.transfersWaitingForAHold(), 0u);
    });
}

// A platform deletion refused because the download of its file holds the
// path waits for that download's end, then goes back to the remote queue.
TEST_F(Transfers, RemoteDeletionRefusedByTheDownloadOfItsPathGoesBackWhenThatDownloadEnds)
{
    EventManager& m = with_pool(2);
    remote_ptr incoming = download(24);
    incoming->setFullPath("/d/held.txt");
    queue(m, incoming);
    ScriptedSlot* downloading = holding("/d/held.txt");
    ASSERT_NE(downloading, nullptr);
    // The download's own hold on its destination.
    struct hold
    {
        // The scripted slot takes no lock, so the lock is taken here in the download's name. The
        // destructor gives it back if a failed ASSERT leaves the function early.
        hold() { held = internal_locks::get_instance()->lock("/d/held.txt", internal_locks::download); }
        ~hold() { internal_locks::get_instance()->unlock("/d/held.txt"); }
        bool held;
    } destination;
    ASSERT_TRUE(destination.held);

    auto gone = remote_ptr::create(E::Platform);
    gone->setEventId(25);
    gone->setEventType(E::DelFile);
    gone->setTaskId(1);
    // Stands for the attempt spent on the refused try. It must be handed back, which is why the
    // count is expected to be 0 at the end.
    gone->addAttempt();
    gone->setErrorType(31);
    // The deletion has no full path set, so this is what links it to the download it must wait
    // for.
    gone->setHeldPath("/d/held.txt");
    remote_run_result result;
    result.failed.append(gone);
    // A deletion uses no transfer slot: its refusal arrives as a failed event in the result of the
    // remote worker's run. This needs a run in progress, which with_pool has waited for.
    ASSERT_TRUE(remote->finish(result));
    const auto waiting = [&m] {
        std::size_t n = 0;
        m.runOnCoordinator([&] { n = m.remoteEventsWaitingForAHold(); });
        return n;
    };
    // The result is handled on the coordinator after finish returns, so the count is polled
    // instead of read once.
    ASSERT_TRUE(eventually([&] { return waiting() == 1u; }));
    EXPECT_FALSE(m.remoteEvents().contains(gone));
    m.runOnCoordinator([&] { EXPECT_EQ(m.transfersWaitingForAHold(), 0u) << "no transfer waits"; });

    // The lock goes before the download ends, so that the path is free when the deletion is
    // released.
    internal_locks::get_instance()->unlock("/d/held.txt");
    end(m, downloading, true);
    EXPECT_EQ(waiting(), 0u);
    // Once released, the deletion may still be in the remote list or already in a batch given to
    // the worker, so both places count. A move between the two looks is caught by the next poll.
    const auto handed = [&] {
        for (std::size_t run = 0; run < remote->runs(); ++run)
            if (remote->batch(run).contains(gone))
                return true;
        return m.remoteEvents().contains(gone);
    };
    EXPECT_TRUE(eventually(handed)) << "back to the remote queue";
    EXPECT_EQ(gone->getNumberOfAttempt(), 0) << "the wait spent no attempt";
}

// Another member's lock refuses the upload: tried again after a wait, not at
// once (each try meets the same lock), still counting its attempts.
TEST_F(Transfers, UploadRefusedByAPlatformLockIsTriedAgainOnlyAfterAWait)
{
    EventManager& m = with_pool(2);
    local_ptr save = upload("/u/locked.txt");
    // The error value is what separates this from an ordinary failure, which would put the upload
    // straight back among the local events.
    refuse(m, save, Locked);

    EXPECT_TRUE(logged("[NEvt] Upload refuse, fichier verrouille a distance : nouvel essai dans 60 s, "
                       "fina=\"/u/locked.txt\""));
    m.runOnCoordinator([&] {
        EXPECT_FALSE(m.localEvents().contains(save)) << "not at once";
        EXPECT_TRUE(m.uploadEvents().isEmpty());
    });
    ASSERT_TRUE(scheduler->pending(EventManager::LOCKED_UPLOAD_RETRY_MS));
    // Fires the recorded wait, so the 60 seconds named in the log do not really pass.
    ASSERT_TRUE(scheduler->fire(EventManager::LOCKED_UPLOAD_RETRY_MS, m));
    m.runOnCoordinator([&] { EXPECT_TRUE(m.localEvents().contains(save)) << "tried again after the wait"; });
}

// A save the watcher reports while the file's upload waits for another
// member's lock joins that wait instead of meeting the lock at once; one
// retry a file.
TEST_F(Transfers, SaveReportedWhileAnUploadWaitsForALockJoinsThatWait)
{
    EventManager& m = with_pool(2);
    local_ptr save = upload("/u/locked.txt");
    refuse(m, save, Locked);
    ASSERT_TRUE(scheduler->pending(EventManager::LOCKED_UPLOAD_RETRY_MS));

    // The helper's default source is the watcher, and that is what makes this save join the wait.
    // The generated upload further down has the same path and goes to a slot.
    local_ptr again = upload("/u/locked.txt");
    queue(m, again);
    EXPECT_EQ(holding("/u/locked.txt"), nullptr) << "not sent at once";
    m.runOnCoordinator([&] { EXPECT_TRUE(m.uploadEvents().isEmpty()); });
    EXPECT_TRUE(logged("[NEvt] Upload en attente du nouvel essai, fichier verrouille a distance, "
                       "fina=\"/u/locked.txt\""));

    // Refused again when tried from elsewhere meanwhile: still one retry.
    local_ptr other = upload("/u/locked.txt", 1, LocalEventEntity::Generated);
    queue(m, other);
    ScriptedSlot* sent = holding("/u/locked.txt");
    ASSERT_NE(sent, nullptr);
    other->setErrorValue(Locked);
    end(m, sent, false);
    // The second refusal finds a retry already planned for the path and adds no other timer.
    EXPECT_EQ(scheduler->recorded_of({EventManager::LOCKED_UPLOAD_RETRY_MS}).size(), 1u);

    ASSERT_TRUE(scheduler->fire(EventManager::LOCKED_UPLOAD_RETRY_MS, m));
    m.runOnCoordinator(
        [&] { EXPECT_TRUE(m.localEvents().contains(save)) << "the first save is tried again"; });
}

// The unlock's upload is not a watcher's report: it goes at once, and once
// sent the waiting retry has nothing left to send.
TEST_F(Transfers, UploadSentWhileARetryWaitsForTheLockEndsThatWait)
{
    EventManager& m = with_pool(2);
    local_ptr save = upload("/u/locked.txt");
    refuse(m, save, Locked);

    local_ptr unlocked = upload("/u/locked.txt", 1, LocalEventEntity::Generated);
    queue(m, unlocked);
    ScriptedSlot* sent = holding("/u/locked.txt");
    ASSERT_NE(sent, nullptr) << "sent at once";
    end(m, sent, true);

    // The planned retry is still there and still fires, but the upload sent in between has removed
    // what it was to send.
    ASSERT_TRUE(scheduler->fire(EventManager::LOCKED_UPLOAD_RETRY_MS, m));
    m.runOnCoordinator([&] {
        EXPECT_FALSE(m.localEvents().contains(save)) << "nothing left to send";
        EXPECT_TRUE(m.uploadEvents().isEmpty());
    });
}

// A platform lock does not override the attempt limit: with the tenth attempt reached, the refusal
// plans no retry and the upload does not return to the local events.
TEST_F(Transfers, UploadRefusedByAPlatformLockWithoutAttemptsLeftIsNotTriedAgain)
{
    EventManager& m = with_pool(2);
    local_ptr spent = upload("/u/locked.txt");
    for (int i = 0; i < 9; ++i)
        spent->addAttempt();
    queue(m, spent);
    spent->addAttempt();
    spent->setErrorValue(Locked);
    end(m, holding("/u/locked.txt"), false);
    EXPECT_FALSE(scheduler->pending(EventManager::LOCKED_UPLOAD_RETRY_MS));
    m.runOnCoordinator([&] { EXPECT_FALSE(m.localEvents().contains(spent)); });
}

// A long stretch of transfers gives the heap's free pages back to the system
// now and then, on a count of the lists after so many ended transfers,
// whether they went well or not; counts without new ends do nothing.
TEST_F(Transfers, FreeHeapPagesGoBackAfterEverySoManyEndedTransfers)
{
    EventManager& m = with_pool(2);
    m.setHeapReturnEveryTransfers(3);
    // Kept as a baseline, so the checks look at increases and do not depend on the starting value.
    const int before = m.heapReturnsWhileBusy();
    // Runs the count of the lists by hand on the coordinator, because the return of pages is
    // decided there and not when a transfer ends.
    const auto count = [&m] { m.runOnCoordinator([&m] { m.calculateNumberEventList(); }); };
    // Eight downloads leave 7 and 8 running after the six ends below, so the pool is still busy at
    // the last count.
    for (int id = 1; id <= 8; ++id)
        queue(m, download(id));
    end(m, holding("/d/1"), true);
    end(m, holding("/d/2"), false);
    count();
    // Two ends, one of them failed, are below the threshold of 3. The third end makes the next
    // count give pages back once.
    EXPECT_EQ(m.heapReturnsWhileBusy(), before);
    end(m, holding("/d/3"), true);
    count();
    EXPECT_EQ(m.heapReturnsWhileBusy(), before + 1);
    count();
    EXPECT_EQ(m.heapReturnsWhileBusy(), before + 1) << "once per stretch";
    for (int id = 4; id <= 6; ++id)
        end(m, holding("/d/" + std::to_string(id)), true);
    count();
    EXPECT_EQ(m.heapReturnsWhileBusy(), before + 2);
}

} // namespace

} // namespace RUVED_UNITY_ID
