// The worker's frame: one event at a time, the outcome flags, the download
// through the installed sequence, exceptions kept inside the thread, and
// interruptions that reach only the transfer they were meant for.
#include "MiscClasses/threadinterruptions.h"
#include "engine/LocalEventEntity.h"
#include "model/RemoteEventEntity.h"
#include "storage/databasesynchronisation.h"
#include "tests/support/temp_env.h"
#include "transfer/workers/FileTransferThread.h"
#include "transfer/workers/worker_seams.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>

namespace RUVED_UNITY_ID {

namespace {

// A download sequence that records its calls and does what the test says.
class ScriptedDownload : public worker_download_sequence
{
public:
    // ThrowForeign leaves with a std::runtime_error. WaitForStop holds the transfer until let_go()
    // and then asks whether it was told to stop.
    enum Behaviour
    {
        Succeed,
        Fail,
        ThrowForeign,
        WaitForStop
    };

    // Runs on the worker's thread. The call is recorded and announced under the mutex before the
    // behaviour is chosen, so a test woken by wait_started() already finds the thread id filled
    // in.
    bool download(FileTransferThread&, const QSharedPointer<RemoteEventEntity>&) override
    {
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
        case WaitForStop:
            // The predicate is tested before sleeping, so a let_go() made before the download
            // began is not lost.
            changed.wait(lock, [this] { return go_on; });
            lock.unlock();
            // A pending request has to leave through an exception here, since the next statement
            // reports success. The mutex is released first, so the test's thread is not held up
            // meanwhile.
            threadinterruptions::get_instance()->should_i_stop();
            return true;
        }
        return false;
    }

    // Returns at once when the download has already begun, and false after 60 seconds so that a
    // broken worker cannot hang the test. The flag stays set until a test resets it.
    bool wait_started()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [this] { return started; });
    }
    // The flag is never taken back, so later waits pass straight through as well.
    void let_go()
    {
        std::lock_guard<std::mutex> lock(mutex);
        go_on = true;
        changed.notify_all();
    }

    // Tests set this without the mutex, and only while no worker thread is running.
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
    WorkerFrameTest() { worker_download_sequence::install(sequence); }
    // The installed sequence outlives a single test, so it is taken out here. The database is
    // disposed of in the destructor's body, which runs before the members, and so before the fake
    // home goes.
    ~WorkerFrameTest() override
    {
        worker_download_sequence::install(nullptr);
        databasesynchronisation::dispose();
    }

    // A new event on each call, so one test's two events never share a status.
    static QSharedPointer<RemoteEventEntity> download_event()
    {
        QSharedPointer<RemoteEventEntity> event(new RemoteEventEntity(RemoteEventEntity::Platform));
        event->setEventType(RemoteEventEntity::AddFile);
        event->setTargetId(55);
        event->setTaskId(3);
        return event;
    }

    // Returns the outcome flag only after the thread has ended. A wait of more than 60 seconds is
    // recorded as a failure without leaving the test.
    static bool run(FileTransferThread& worker)
    {
        worker.start();
        EXPECT_TRUE(worker.wait(60000));
        return worker.downloadSuccess();
    }

    ruvedtest::FakeHome home;
    // Shared with the installer, so a test can still read the counters after the sequence is
    // uninstalled. It is initialised before the constructor's body hands it over.
    std::shared_ptr<ScriptedDownload> sequence = std::make_shared<ScriptedDownload>();
};

TEST_F(WorkerFrameTest, HoldsOneEventOfEitherKindUntilCleaned)
{
    FileTransferThread worker;
    EXPECT_FALSE(worker.currentlyRunning());
    EXPECT_TRUE(worker.setRemoteEvent(download_event()));
    EXPECT_FALSE(worker.setRemoteEvent(download_event()));
    // The slot is common to both kinds: a remote event keeps a local one out, and the last check
    // shows the reverse.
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
    // The thread has ended by now, yet the worker counts as running until its event is cleaned, so
    // its result can be read before it is given new work.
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
    // Undoes the fixture's install, leaving the worker nothing to run.
    worker_download_sequence::install(nullptr);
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
    // The interrupt marks the event itself as handled, and that is what the body finds when it
    // starts.
    EXPECT_TRUE(event->getStatus());
    EXPECT_FALSE(run(worker));
    // The kind of transfer is still reported although the sequence was not called.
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
    // The failed event still fills the slot; without this call the next setRemoteEvent would be
    // refused.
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
    // Without this wait the interrupt could arrive before the body starts, and the test would take
    // the path of an event handled beforehand.
    ASSERT_TRUE(sequence->wait_started());
    worker.interrupt();
    EXPECT_TRUE(event->getStatus());
    // Released only after the interrupt, so the request is already posted when the sequence asks
    // whether to stop.
    sequence->let_go();
    ASSERT_TRUE(worker.wait(60000));
    EXPECT_FALSE(worker.downloadSuccess());
    // A request left behind could stop a later transfer on a thread with the same id.
    EXPECT_FALSE(threadinterruptions::get_instance()->has_request(sequence->thread));
}

TEST_F(WorkerFrameTest, InterruptAfterTheTransferPostsNothing)
{
    FileTransferThread worker;
    worker.setRemoteEvent(download_event());
    EXPECT_TRUE(run(worker));
    // The event has not been cleaned, so the worker still counts as running; even so, no request
    // may be posted for a transfer that has ended.
    worker.interrupt();
    EXPECT_FALSE(threadinterruptions::get_instance()->has_request(sequence->thread));
}

TEST_F(WorkerFrameTest, StaleRequestForTheThreadIdDoesNotStopANewTransfer)
{
    // A first run tells the thread id the pool's thread gets.
    FileTransferThread worker;
    worker.setRemoteEvent(download_event());
    EXPECT_TRUE(run(worker));
    // Copied, because the next run overwrites the recorded id.
    const boost::thread::id first = sequence->thread;
    // Someone asks that id to stop after the transfer ended; a reused id must
    // not carry it into the next transfer.
    threadinterruptions::get_instance()->interrupt_thread(first, "");
    // Only this behaviour asks whether to stop, so a request carried over would show up as a
    // failed download.
    sequence->behaviour = ScriptedDownload::WaitForStop;
    sequence->started = false;
    // Called before the start because run() blocks this thread until the worker ends, and nobody
    // could release it then.
    sequence->let_go();
    worker.cleanEvent();
    worker.setRemoteEvent(download_event());
    EXPECT_TRUE(run(worker));
    EXPECT_FALSE(threadinterruptions::get_instance()->has_request(sequence->thread));
    // The second run may have had another thread id; the request for the first would then still be
    // there for later tests.
    threadinterruptions::get_instance()->clear_thread(first);
}

} // namespace

} // namespace RUVED_UNITY_ID
