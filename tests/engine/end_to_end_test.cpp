// The whole road of a remote change on the fake platform: an event page
// with a new file reaches the listener, the intake, the remote process
// thread and its executor, then a transfer thread of the pool, and the
// event's row ends processed.
#include "engine/workers/transfer_pool_slot.h"
#include "engine/workers/worker_seams.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/fake_stream.h"
#include "tests/engine/thread_doubles.h"

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

class RecordingDownload : public worker_download_sequence
{
public:
    bool download(FileTransferThread&, const QSharedPointer<RemoteEventEntity>& event) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        targets.push_back(event->getTargetId());
        return true;
    }
    std::vector<long long> downloaded()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return targets;
    }
    std::mutex mutex;
    std::vector<long long> targets;
};

// Forwards to a listener made after the coordinator.
class DeferredListener : public event_listener_control
{
public:
    void set(std::shared_ptr<event_listener_control> listener)
    {
        std::lock_guard<std::mutex> lock(mutex);
        inner = std::move(listener);
    }
    void start(long long fromEventId) override
    {
        std::shared_ptr<event_listener_control> target;
        {
            std::lock_guard<std::mutex> lock(mutex);
            target = inner;
        }
        if (target)
            target->start(fromEventId);
    }
    std::mutex mutex;
    std::shared_ptr<event_listener_control> inner;
};

class EndToEnd : public EngineTest
{
protected:
    void TearDown() override
    {
        EngineTest::TearDown();
        transfer_pool::pool_thread_maker_slot().install(nullptr);
        worker_download_sequence_slot().install(nullptr);
    }
};

TEST_F(EndToEnd, NewFileOnThePlatformIsDownloadedAndItsEventProcessed)
{
    add_local_folder(1, 500);
    std::vector<int> executed;
    std::mutex executedMutex;
    ExecutorScope executor([&](const remote_ptr& event) {
        std::lock_guard<std::mutex> lock(executedMutex);
        executed.push_back(event->getEventType());
        return true; // the file still needs its content
    });
    auto download = std::make_shared<RecordingDownload>();
    worker_download_sequence_slot().install(download);
    transfer_pool_slot::install();
    std::unique_ptr<FakeStream> stream = make_fake_stream();

    // The listener needs the coordinator it feeds: made once the coordinator is.
    auto deferred = std::make_shared<DeferredListener>();
    engine_neighbours n;
    n.listener = deferred;
    EventManager& m = make_manager(n);
    deferred->set(stream->listener(m, connection, std::make_shared<qt_engine_scheduler>()));

    m.setEventManagerStatus(EventManager::Presync);
    m.processPresyncThread();
    ASSERT_TRUE(eventually([&] { return m.getEventManagerStatus() == EventManager::Sync; }));
    ASSERT_TRUE(eventually([&] { return stream->polls() >= 1; }));

    stream->add_file_event(7001, 500);
    // The row of the platform event: task 1, event 1, processed. Read through
    // the client's own connection while it runs: another one on the file
    // would fail the client's writes (or its own reads) whenever the two meet.
    ASSERT_TRUE(eventually([&] {
        const RemoteEventEntity row = db->getEventFromIdAndTask(1, 1);
        return row.getEventId() == 1 && row.getTaskId() == 1 && row.getStatus();
    }));
    EXPECT_EQ(download->downloaded(), std::vector<long long>{7001});
    {
        std::lock_guard<std::mutex> lock(executedMutex);
        EXPECT_EQ(executed, std::vector<int>{E::AddFile});
    }
    EXPECT_TRUE(logged("[RmtE] Event distant traite, id=1 type=add_file"));
    EXPECT_TRUE(m.downloadEvents().isEmpty());
}

} // namespace

} // namespace RUVED_UNITY_ID
