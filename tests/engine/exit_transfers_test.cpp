// The exit clean-up and the transfer pool's threads: a running transfer is
// asked to stop and waited for before the process tears its singletons
// down; one that ignores the request holds the exit no longer than the bound.
#include "MiscClasses/threadinterruptions.h"
#include "engine/workers/transfer_pool_slot.h"
#include "engine/workers/worker_seams.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/thread_doubles.h"
#include "tests/engine/worker_doubles.h"

#include <condition_variable>

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

// A download that, like a request's progress reports, looks for a stop
// request until the test lets it end; it may also ignore the requests.
class LongDownload : public worker_download_sequence
{
public:
    explicit LongDownload(bool honoursStop) : honoursStop_(honoursStop) {}

    bool download(FileTransferThread&, const QSharedPointer<RemoteEventEntity>&) override
    {
        struct Ended
        {
            LongDownload& owner;
            ~Ended()
            {
                owner.set([this] { owner.ended_ = true; });
            }
        } ended{*this};
        set([this] { started_ = true; });
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (changed_.wait_for(lock, std::chrono::milliseconds(5), [this] { return released_; }))
                    return true;
            }
            if (honoursStop_)
                threadinterruptions::get_instance()->should_i_stop();
        }
    }

    bool waitStarted()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return started_; });
    }
    bool ended()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ended_;
    }
    void release()
    {
        set([this] { released_ = true; });
    }

private:
    template <typename Change> void set(Change change)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        change();
        changed_.notify_all();
    }

    const bool honoursStop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool released_ = false;
    bool ended_ = false;
};

class ExitTransfers : public EngineTest
{
protected:
    void TearDown() override
    {
        if (download)
            download->release();
        EngineTest::TearDown();
        transfer_pool::pool_thread_maker_slot().install(nullptr);
        worker_download_sequence_slot().install(nullptr);
    }

    // A coordinator with a pool of real transfer threads, one download running.
    EventManager& runningDownload(bool honoursStop)
    {
        download = std::make_shared<LongDownload>(honoursStop);
        worker_download_sequence_slot().install(download);
        transfer_pool_slot::install();
        const auto remote = std::make_shared<HeldRemoteWorker>();
        engine_neighbours n;
        n.remote_worker = remote;
        n.local_worker = std::make_shared<HeldLocalWorker>();
        n.scheduler = std::make_shared<ManualScheduler>();
        n.listener = std::make_shared<RecordingListener>();
        EventManager& m = make_manager(n);
        m.setPresyncThreadNumber(2);
        m.processPresyncThread();
        // The pool is made with the first remote run.
        EXPECT_TRUE(eventually([&] { return remote->running(); }));
        auto e = remote_ptr::create(E::Platform);
        e->setEventId(31);
        e->setEventType(E::AddFile);
        e->setTaskId(1);
        e->setFullPath("/d/big.bin");
        m.runOnCoordinator([&] { m.addEventToDownloadList(e, false); });
        EXPECT_TRUE(download->waitStarted());
        return m;
    }

    std::shared_ptr<LongDownload> download;
};

TEST_F(ExitTransfers, ARunningTransferIsStoppedAndWaitedForAtExit)
{
    EventManager& m = runningDownload(true);

    m.stopEngineThreads();

    EXPECT_TRUE(download->ended());
    EXPECT_FALSE(logged("[DBG] Transferts encore en cours a l'arret"));
}

TEST_F(ExitTransfers, ATransferDeafToTheStopHoldsTheExitOnlyForTheBound)
{
    EventManager& m = runningDownload(false);

    EXPECT_FALSE(m.stopTransfers(20));

    EXPECT_FALSE(download->ended());
    EXPECT_EQ(1u, lines_with("[DBG] Transferts encore en cours a l'arret : 1").size());
    download->release();
    EXPECT_TRUE(m.stopTransfers(20000));
    EXPECT_TRUE(download->ended());
}

} // namespace

} // namespace RUVED_UNITY_ID
