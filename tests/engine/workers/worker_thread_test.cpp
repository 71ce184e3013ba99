// The worker's frame: one event at a time, the outcome flags, the download
// through the installed sequence, exceptions kept inside the thread, and
// interruptions that reach only the transfer they were meant for, and the
// pool slot that runs one worker after the other on a thread of its own.
#include "MiscClasses/threadinterruptions.h"
#include "engine/LocalEventEntity.h"
#include "engine/workers/FileTransferThread.h"
#include "engine/workers/transfer_pool_slot.h"
#include "engine/workers/worker_seams.h"
#include "model/RemoteEventEntity.h"
#include "storage/databasesynchronisation.h"
#include "tests/support/process_threads.h"
#include "tests/support/reached.h"
#include "tests/support/temp_env.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

// A download sequence that records its calls and does what the test says.
class ScriptedDownload : public worker_download_sequence
{
public:
    enum Behaviour
    {
        Succeed,
        Fail,
        ThrowForeign,
        WaitForStop,
        EndTurnThenWait
    };

    bool download(FileTransferThread& worker, const QSharedPointer<RemoteEventEntity>&) override
    {
        // As the real sequence: the transfer waits for its turn.
        if (!worker.beginTurn())
            return false;
        std::unique_lock<std::mutex> lock(mutex);
        ++calls;
        thread = boost::this_thread::get_id();
        started = true;
        changed.notify_all();
        switch (behaviour) {
        case Succeed:
            return true;
        case Fail:
            return false;
        case ThrowForeign:
            throw std::runtime_error("disk gone");
        case EndTurnThenWait:
            worker.endTurn();
            [[fallthrough]];
        case WaitForStop:
            changed.wait(lock, [this] { return go_on; });
            lock.unlock();
            threadinterruptions::get_instance()->should_i_stop();
            return true;
        }
        return false;
    }

    bool wait_started()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [this] { return started; });
    }
    void let_go()
    {
        std::lock_guard<std::mutex> lock(mutex);
        go_on = true;
        changed.notify_all();
    }
    // Read while downloads may still run.
    int calls_so_far()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    Behaviour behaviour = Succeed;
    int calls = 0;
    boost::thread::id thread;
    bool started = false;
    bool go_on = false;
    std::mutex mutex;
    std::condition_variable changed;
};

class WorkerFrameTest : public ::testing::Test
{
protected:
    WorkerFrameTest() { worker_download_sequence_slot().install(sequence); }
    ~WorkerFrameTest() override
    {
        worker_download_sequence_slot().install(nullptr);
        databasesynchronisation::dispose();
    }

    static QSharedPointer<RemoteEventEntity> download_event()
    {
        QSharedPointer<RemoteEventEntity> event(new RemoteEventEntity(RemoteEventEntity::Platform));
        event->setEventType(RemoteEventEntity::AddFile);
        event->setTargetId(55);
        event->setTaskId(3);
        return event;
    }

    static bool run(FileTransferThread& worker)
    {
        worker.start();
        EXPECT_TRUE(worker.wait(60000));
        return worker.downloadSuccess();
    }

    ruvedtest::FakeHome home;
    std::shared_ptr<ScriptedDownload> sequence = std::make_shared<ScriptedDownload>();
};

TEST_F(WorkerFrameTest, HoldsOneEventOfEitherKindUntilCleaned)
{
    FileTransferThread worker;
    EXPECT_FALSE(worker.currentlyRunning());
    EXPECT_TRUE(worker.setRemoteEvent(download_event()));
    EXPECT_FALSE(worker.setRemoteEvent(download_event()));
    EXPECT_FALSE(worker.setLocalEvent(
        QSharedPointer<LocalEventEntity>(new LocalEventEntity(LocalEventEntity::Watcher))));
    worker.cleanEvent();
    EXPECT_TRUE(worker.getRemoteEvent().isNull());
    EXPECT_TRUE(worker.setLocalEvent(
        QSharedPointer<LocalEventEntity>(new LocalEventEntity(LocalEventEntity::Watcher))));
    EXPECT_FALSE(worker.setRemoteEvent(download_event()));
}

TEST_F(WorkerFrameTest, DownloadRunsTheInstalledSequenceAndKeepsRunningUntilCleaned)
{
    FileTransferThread worker;
    worker.setRemoteEvent(download_event());
    EXPECT_TRUE(run(worker));
    EXPECT_TRUE(worker.isDownloadThread());
    EXPECT_EQ(sequence->calls, 1);
    EXPECT_TRUE(worker.currentlyRunning());
    worker.cleanEvent();
    EXPECT_FALSE(worker.currentlyRunning());
}

TEST_F(WorkerFrameTest, FailedDownloadIsAFailure)
{
    sequence->behaviour = ScriptedDownload::Fail;
    FileTransferThread worker;
    worker.setRemoteEvent(download_event());
    EXPECT_FALSE(run(worker));
    EXPECT_TRUE(worker.isDownloadThread());
}

TEST_F(WorkerFrameTest, WithoutASequenceADownloadFails)
{
    worker_download_sequence_slot().install(nullptr);
    FileTransferThread worker;
    worker.setRemoteEvent(download_event());
    EXPECT_FALSE(run(worker));
}

TEST_F(WorkerFrameTest, EventHandledBeforeTheStartIsNotTransferred)
{
    FileTransferThread worker;
    const QSharedPointer<RemoteEventEntity> event = download_event();
    worker.setRemoteEvent(event);
    worker.interrupt(); // filtered before the body starts
    EXPECT_TRUE(event->getStatus());
    EXPECT_FALSE(run(worker));
    EXPECT_TRUE(worker.isDownloadThread());
    EXPECT_EQ(sequence->calls, 0);
}

TEST_F(WorkerFrameTest, ForeignExceptionBecomesAFailureInsideTheThread)
{
    sequence->behaviour = ScriptedDownload::ThrowForeign;
    FileTransferThread worker;
    worker.setRemoteEvent(download_event());
    EXPECT_FALSE(run(worker));
    EXPECT_TRUE(worker.isFinished());
    // The worker is usable again.
    sequence->behaviour = ScriptedDownload::Succeed;
    worker.cleanEvent();
    worker.setRemoteEvent(download_event());
    EXPECT_TRUE(run(worker));
}

TEST_F(WorkerFrameTest, InterruptStopsTheRunningTransferAndLeavesNoRequest)
{
    sequence->behaviour = ScriptedDownload::WaitForStop;
    FileTransferThread worker;
    const QSharedPointer<RemoteEventEntity> event = download_event();
    worker.setRemoteEvent(event);
    worker.start();
    ASSERT_TRUE(sequence->wait_started());
    worker.interrupt();
    EXPECT_TRUE(event->getStatus());
    sequence->let_go();
    ASSERT_TRUE(worker.wait(60000));
    EXPECT_FALSE(worker.downloadSuccess());
    EXPECT_FALSE(threadinterruptions::get_instance()->has_request(sequence->thread));
}

TEST_F(WorkerFrameTest, InterruptAfterTheTransferPostsNothing)
{
    FileTransferThread worker;
    worker.setRemoteEvent(download_event());
    EXPECT_TRUE(run(worker));
    worker.interrupt();
    EXPECT_FALSE(threadinterruptions::get_instance()->has_request(sequence->thread));
}

TEST_F(WorkerFrameTest, StaleRequestForTheThreadIdDoesNotStopANewTransfer)
{
    // A first run tells the thread id the pool's thread gets.
    FileTransferThread worker;
    worker.setRemoteEvent(download_event());
    EXPECT_TRUE(run(worker));
    const boost::thread::id first = sequence->thread;
    // Someone asks that id to stop after the transfer ended; a reused id must
    // not carry it into the next transfer.
    threadinterruptions::get_instance()->interrupt_thread(first, "");
    sequence->behaviour = ScriptedDownload::WaitForStop;
    sequence->started = false;
    sequence->let_go();
    worker.cleanEvent();
    worker.setRemoteEvent(download_event());
    EXPECT_TRUE(run(worker));
    EXPECT_FALSE(threadinterruptions::get_instance()->has_request(sequence->thread));
    threadinterruptions::get_instance()->clear_thread(first);
}

// The coordinator's slot keeps its thread from one transfer to the next.
class PoolSlotTest : public WorkerFrameTest
{
protected:
    // For the tests that wait for an idle thread's end: a tenth of the program's two seconds.
    static constexpr std::chrono::milliseconds quick_idle_end{200};

    // Ends reported so far, waited for as the coordinator would.
    bool wait_ends(int count)
    {
        std::unique_lock<std::mutex> lock(ends_mutex);
        return ends_changed.wait_for(lock, std::chrono::seconds(60), [&] { return ends >= count; });
    }
    void count_end()
    {
        std::lock_guard<std::mutex> lock(ends_mutex);
        ++ends;
        ends_changed.notify_all();
    }
    // One download carried out on the slot, waited for until its end (the
    // `ends`-th so far) is reported; false when it is not.
    bool carry_out_one(transfer_pool_slot& slot, int ends)
    {
        slot.setFinishedCallback([this] { count_end(); });
        if (!slot.setRemoteEvent(download_event()))
            return false;
        slot.start();
        if (!wait_ends(ends))
            return false;
        slot.cleanEvent();
        return true;
    }

    std::mutex ends_mutex;
    std::condition_variable ends_changed;
    int ends = 0;
};

TEST_F(PoolSlotTest, OneThreadCarriesOutTransferAfterTransferAndReportsEachEnd)
{
    transfer_pool_slot slot;
    slot.setFinishedCallback([this] { count_end(); });
    std::set<boost::thread::id> threads;
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(slot.setRemoteEvent(download_event()));
        slot.start();
        ASSERT_TRUE(wait_ends(i));
        EXPECT_TRUE(slot.waitStopped(60000));
        EXPECT_TRUE(slot.downloadSuccess());
        EXPECT_TRUE(slot.currentlyRunning()); // until cleaned, as the coordinator reads the outcome
        slot.cleanEvent();
        threads.insert(sequence->thread);
    }
    EXPECT_EQ(sequence->calls, 3);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(boost::this_thread::get_id()), 0u);
}

TEST_F(PoolSlotTest, AStartAskedWhileTheEndIsReportedIsCarriedOut)
{
    transfer_pool_slot slot;
    bool again = true;
    slot.setFinishedCallback([&] {
        // The next event handed over before the report returns.
        if (again) {
            again = false;
            slot.cleanEvent();
            EXPECT_TRUE(slot.setRemoteEvent(download_event()));
            slot.start();
        }
        count_end();
    });
    ASSERT_TRUE(slot.setRemoteEvent(download_event()));
    slot.start();
    ASSERT_TRUE(wait_ends(2));
    EXPECT_TRUE(slot.waitStopped(60000));
    EXPECT_EQ(sequence->calls, 2);
}

// Two slots at a gate of one turn: the first's download runs (held by the
// scripted sequence), the second's, started ahead, waits for the turn.
class GatedPoolSlotTest : public PoolSlotTest
{
protected:
    // Both slots given a download at the gate; the first started and running.
    bool first_running_then_second_started(ScriptedDownload::Behaviour behaviour)
    {
        sequence->behaviour = behaviour;
        for (transfer_pool_slot* slot : {&first, &second}) {
            if (!slot->takeGate(gate))
                return false;
            slot->setFinishedCallback([this] { count_end(); });
            if (!slot->setRemoteEvent(download_event()))
                return false;
        }
        first.start();
        if (!sequence->wait_started())
            return false;
        second.start();
        return true;
    }
    bool second_waits_for_its_turn()
    {
        return first_running_then_second_started(ScriptedDownload::WaitForStop) &&
               ruvedtest::reached([&] { return gate->waiting() == 1; });
    }

    const std::shared_ptr<transfer_gate> gate = std::make_shared<transfer_gate>(1);
    transfer_pool_slot first;
    transfer_pool_slot second;
};

// A download started ahead on a spare slot waits for a turn at the pool's
// gate and goes on the moment the running one ends, with no start of its own.
TEST_F(GatedPoolSlotTest, ADownloadStartedAheadWaitsForATurnAndGoesOnWhenTheRunningOneEnds)
{
    ASSERT_TRUE(second_waits_for_its_turn());
    EXPECT_TRUE(second.currentlyRunning()); // the coordinator sees it taken
    EXPECT_EQ(gate->inside(), 1);
    sequence->let_go();
    ASSERT_TRUE(wait_ends(2));
    EXPECT_TRUE(second.waitStopped(60000));
    EXPECT_EQ(sequence->calls, 2);
    EXPECT_TRUE(second.downloadSuccess());
    EXPECT_EQ(gate->inside(), 0);
}

// A download whose bytes have moved gives its turn back while it brings its
// records up to date: the one waiting goes on without waiting for that end.
TEST_F(GatedPoolSlotTest, ATurnGivenBackBeforeTheEndLetsTheNextDownloadGoOn)
{
    ASSERT_TRUE(first_running_then_second_started(ScriptedDownload::EndTurnThenWait));
    // Both in their bodies at once, neither holding a turn.
    EXPECT_TRUE(ruvedtest::reached([&] { return sequence->calls_so_far() == 2 && gate->inside() == 0; }));
    EXPECT_TRUE(first.currentlyRunning());
    sequence->let_go();
    ASSERT_TRUE(wait_ends(2));
    EXPECT_EQ(gate->inside(), 0);
    EXPECT_EQ(gate->waiting(), 0);
}

TEST_F(GatedPoolSlotTest, AnInterruptedDownloadWaitingForATurnEndsWithoutItsTransfer)
{
    ASSERT_TRUE(second_waits_for_its_turn());
    second.interrupt();
    ASSERT_TRUE(wait_ends(1));
    EXPECT_TRUE(second.waitStopped(60000));
    EXPECT_FALSE(second.downloadSuccess());
    EXPECT_EQ(gate->waiting(), 0);
    EXPECT_EQ(gate->inside(), 1);
    sequence->let_go();
    ASSERT_TRUE(wait_ends(2));
    EXPECT_EQ(sequence->calls, 1);
}

// A slot whose download ended well takes the next one it is offered and
// goes on with it at once, without a start; the coordinator keeps reading
// the ended download until it cleans it.
class NextTakingSlotTest : public PoolSlotTest
{
protected:
    NextTakingSlotTest()
    {
        slot.setFinishedCallback([this] { count_end(); });
        slot.setNextTaker([this](const transfer_slot::accept_next& accept) {
            std::lock_guard<std::mutex> lock(offers_mutex);
            ++offers;
            if (before_offer)
                before_offer();
            if (offered.empty() || !accept(offered.front()))
                return false;
            offered.erase(offered.begin());
            return true;
        });
    }
    int offers_so_far()
    {
        std::lock_guard<std::mutex> lock(offers_mutex);
        return offers;
    }

    std::mutex offers_mutex;
    int offers = 0;
    std::vector<QSharedPointer<RemoteEventEntity>> offered;
    std::function<void()> before_offer;
    transfer_pool_slot slot;
};

TEST_F(NextTakingSlotTest, ADownloadThatWentWellGoesOnWithTheNextOneWithoutAStart)
{
    const QSharedPointer<RemoteEventEntity> first = download_event();
    const QSharedPointer<RemoteEventEntity> next = download_event();
    offered = {next};
    // The next download is held in its transfer.
    before_offer = [this] {
        std::lock_guard<std::mutex> lock(sequence->mutex);
        sequence->behaviour = ScriptedDownload::WaitForStop;
        sequence->started = false;
    };
    ASSERT_TRUE(slot.setRemoteEvent(first));
    slot.start();
    ASSERT_TRUE(wait_ends(1));
    ASSERT_TRUE(sequence->wait_started());
    EXPECT_EQ(slot.getRemoteEvent(), first);
    EXPECT_TRUE(slot.downloadSuccess());
    EXPECT_EQ(slot.takenAhead(), next);
    EXPECT_FALSE(slot.setRemoteEvent(download_event())) << "the slot holds the one it took";
    slot.cleanEvent();
    EXPECT_EQ(slot.getRemoteEvent(), next);
    EXPECT_EQ(slot.takenAhead(), nullptr);
    EXPECT_TRUE(slot.currentlyRunning());
    EXPECT_FALSE(slot.waitStopped(0)) << "the wait for the slot covers the download it took";
    sequence->let_go();
    ASSERT_TRUE(wait_ends(2));
    EXPECT_TRUE(slot.waitStopped(60000));
    EXPECT_TRUE(slot.downloadSuccess());
    EXPECT_EQ(sequence->calls, 2);
    EXPECT_EQ(offers_so_far(), 2);
    slot.cleanEvent();
    EXPECT_FALSE(slot.currentlyRunning());
}

TEST_F(NextTakingSlotTest, AFailedDownloadTakesNothing)
{
    sequence->behaviour = ScriptedDownload::Fail;
    offered = {download_event()};
    ASSERT_TRUE(slot.setRemoteEvent(download_event()));
    slot.start();
    ASSERT_TRUE(wait_ends(1));
    EXPECT_TRUE(slot.waitStopped(60000));
    EXPECT_EQ(offers_so_far(), 0);
    EXPECT_EQ(slot.takenAhead(), nullptr);
    EXPECT_FALSE(slot.downloadSuccess());
}

// A stop that reaches the slot between its end and the offer: nothing more runs.
TEST_F(NextTakingSlotTest, AnInterruptedSlotRefusesTheNextDownload)
{
    const QSharedPointer<RemoteEventEntity> next = download_event();
    offered = {next};
    before_offer = [this] { slot.interrupt(); };
    ASSERT_TRUE(slot.setRemoteEvent(download_event()));
    slot.start();
    ASSERT_TRUE(wait_ends(1));
    EXPECT_TRUE(slot.waitStopped(60000));
    EXPECT_EQ(sequence->calls, 1);
    EXPECT_EQ(offered.size(), 1u);
    EXPECT_FALSE(next->getStatus());
    EXPECT_EQ(slot.takenAhead(), nullptr);
}

// One end at a time waits for the coordinator's note: a slot whose earlier
// end is not yet cleaned ends the one it took and then waits for a start.
TEST_F(NextTakingSlotTest, TheDownloadTakenEndsWithoutTakingAnotherBeforeTheNote)
{
    const QSharedPointer<RemoteEventEntity> first = download_event();
    const QSharedPointer<RemoteEventEntity> next = download_event();
    offered = {next, download_event()};
    ASSERT_TRUE(slot.setRemoteEvent(first));
    slot.start();
    ASSERT_TRUE(wait_ends(2));
    EXPECT_TRUE(slot.waitStopped(60000));
    EXPECT_EQ(sequence->calls, 2);
    EXPECT_EQ(offered.size(), 1u);
    EXPECT_EQ(slot.getRemoteEvent(), first);
    slot.cleanEvent();
    EXPECT_EQ(slot.getRemoteEvent(), next);
    EXPECT_TRUE(slot.downloadSuccess());
    EXPECT_TRUE(slot.currentlyRunning()) << "ended, not yet cleaned";
    slot.cleanEvent();
    EXPECT_FALSE(slot.currentlyRunning());
}

TEST_F(PoolSlotTest, TheWaitForTheSlotCoversARunningTransfer)
{
    sequence->behaviour = ScriptedDownload::WaitForStop;
    transfer_pool_slot slot;
    ASSERT_TRUE(slot.setRemoteEvent(download_event()));
    slot.start();
    ASSERT_TRUE(sequence->wait_started());
    EXPECT_FALSE(slot.waitStopped(0));
    sequence->let_go();
    EXPECT_TRUE(slot.waitStopped(60000));
    EXPECT_TRUE(slot.downloadSuccess());
}

TEST_F(PoolSlotTest, AnIdleSlotEndsItsThreadAndALaterStartRunsOnANewOne)
{
    const std::size_t before = ruvedtest::process_threads();
    transfer_pool_slot slot(quick_idle_end);
    slot.setFinishedCallback([this] { count_end(); });
    ASSERT_TRUE(slot.setRemoteEvent(download_event()));
    slot.start();
    ASSERT_TRUE(wait_ends(1));
    slot.cleanEvent();
    // A stopped engine must not keep transfer threads alive.
    ruvedtest::threads_back_to(before);
    EXPECT_EQ(ruvedtest::process_threads(), before);
    // The start after the idle end is not lost.
    ASSERT_TRUE(slot.setRemoteEvent(download_event()));
    slot.start();
    ASSERT_TRUE(wait_ends(2));
    EXPECT_TRUE(slot.waitStopped(60000));
    EXPECT_EQ(sequence->calls, 2);
}

// At the engine's stop the idle thread is ended and joined at once, not
// after its idle time: nothing of the pool outlives the stop. The slot still
// takes a later start.
TEST_F(PoolSlotTest, TheStopEndsTheIdleThreadAtOnceAndALaterStartStillRuns)
{
    std::size_t with_first = 0;
    {
        // What a first transfer starts once for the whole process (the log
        // writer) is not counted.
        transfer_pool_slot first;
        ASSERT_TRUE(carry_out_one(first, 1));
        ASSERT_TRUE(first.waitStopped(60000));
        with_first = ruvedtest::process_threads();
    }
    // The first slot's thread, joined, may still be listed a moment.
    ASSERT_TRUE(ruvedtest::threads_back_to(with_first - 1, 300));
    const std::size_t before = ruvedtest::process_threads();
    transfer_pool_slot slot;
    ASSERT_TRUE(carry_out_one(slot, 2));
    ASSERT_TRUE(slot.waitStopped(60000));
    EXPECT_GT(ruvedtest::process_threads(), before) << "the thread waits for the next transfer";
    const auto asked = std::chrono::steady_clock::now();
    slot.endIdleThread();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1000))
        << "ended at once, not after its idle time";
    // A joined thread may still be listed by the kernel for a moment: its
    // going is waited for, well within the two seconds of its idle end.
    EXPECT_TRUE(ruvedtest::threads_back_to(before, 300)) << ruvedtest::process_threads() << " threads";
    ASSERT_TRUE(carry_out_one(slot, 3));
    EXPECT_EQ(sequence->calls, 3);
}

// The pool lives as long as the process: a slot whose thread ended by
// idleness is still there when the process ends, and no thread of it is left
// ended and never joined.
TEST_F(PoolSlotTest, ASlotLeftIdleUntilTheProcessEndsLeavesNoThreadBehind)
{
    ruvedtest::expect_clean_end([this] {
        {
            // What a first transfer starts once for the whole process (the
            // log writer) is not counted; this slot's thread is joined.
            transfer_pool_slot first(quick_idle_end);
            if (!carry_out_one(first, 1))
                return false;
        }
        const std::size_t before = ruvedtest::process_threads();
        // Held until the process ends, as the coordinator's pool is.
        static std::unique_ptr<transfer_pool_slot> slot;
        slot = std::make_unique<transfer_pool_slot>(quick_idle_end);
        return carry_out_one(*slot, 2) && ruvedtest::threads_back_to(before);
    });
}

} // namespace

} // namespace RUVED_UNITY_ID
