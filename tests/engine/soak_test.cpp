// A long run of the sync loop with both sides producing events, for the
// thread checker: real process threads, the listener on the fake platform,
// the transfer pool's threads, the counters and the cancellation of
// selective-sync changes all at once. Skipped unless RUVED_SOAK_SECONDS
// gives its length.
#include "engine/workers/transfer_pool_slot.h"
#include "engine/workers/worker_seams.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/fake_stream.h"
#include "tests/engine/filter_fixture.h"
#include "tests/engine/thread_doubles.h"

#include <QDir>
#include <atomic>
#include <thread>

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

// Takes the place of the real download step: it transfers nothing, counts the call and reports
// success. The count is atomic because it is raised away from the test's thread, which reads it at
// the end.
class CountingDownload : public worker_download_sequence
{
public:
    bool download(FileTransferThread&, const QSharedPointer<RemoteEventEntity>&) override
    {
        ++count;
        return true;
    }
    std::atomic<int> count{0};
};

// Breaks a circle in the setup: the manager wants its listener when it is made, but the real
// listener is built from the manager. This one is handed over empty and gets its inner listener
// afterwards.
class ForwardListener : public event_listener_control
{
public:
    // Uses the target unchecked, so inner must be set before the engine starts listening; the test
    // fills it before presync.
    void start(long long from) override { target()->start(from); }
    bool stop(int boundMs) override
    {
        // The copy keeps the listener alive, and the mutex is already free during a stop that may
        // last boundMs. With no inner listener there is nothing to stop, which counts as success.
        const std::shared_ptr<event_listener_control> loop = target();
        return !loop || loop->stop(boundMs);
    }
    std::shared_ptr<event_listener_control> target()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return inner;
    }
    std::mutex mutex;
    std::shared_ptr<event_listener_control> inner;
};

// Locals are destroyed in reverse order, so an instance declared after the things the manager uses
// ends the manager before them, on an early return from a failed assertion too.
struct EndsFirst
{
    std::unique_ptr<EventManager>& manager;
    ~EndsFirst() { manager.reset(); }
};

class Soak : public filtertest::FilterTest
{
protected:
    void TearDown() override
    {
        // The base teardown comes first, so both slots stay filled until it is over.
        FilterTest::TearDown();
        transfer_pool::pool_thread_maker_slot().install(nullptr);
        worker_download_sequence_slot().install(nullptr);
    }
};

TEST_F(Soak, BothSidesProducingEvents)
{
    if (!qEnvironmentVariableIsSet("RUVED_SOAK_SECONDS"))
        GTEST_SKIP() << "a soak: set RUVED_SOAK_SECONDS to run it";
    const int seconds = qEnvironmentVariableIsSet("RUVED_SOAK_SECONDS")
                            ? qEnvironmentVariableIntValue("RUVED_SOAK_SECONDS")
                            : 60;
    std::atomic<int> remoteRuns{0};
    std::atomic<int> localRuns{0};
    ExecutorScope executor(
        [&](const remote_ptr&) {
            ++remoteRuns;
            return true;
        },
        [&](const local_ptr&) {
            ++localRuns;
            return true;
        });
    auto download = std::make_shared<CountingDownload>();
    worker_download_sequence_slot().install(download);
    transfer_pool_slot::install();
    std::unique_ptr<FakeStream> stream = make_fake_stream();
    auto forward = std::make_shared<ForwardListener>();
    engine_neighbours n;
    n.listener = forward;
    EventManager& m = make_manager(n);
    // The coordinator and its process threads end before what they use here
    // goes: the executor's counters, the stream it listens to.
    const EndsFirst coordinatorEndsFirst{manager};
    {
        std::lock_guard<std::mutex> lock(forward->mutex);
        forward->inner = stream->listener(m, connection, std::make_shared<qt_engine_scheduler>());
    }
    m.setEventManagerStatus(EventManager::Presync);
    m.processPresyncThread();
    // Asserted before any thread starts: a failure returns from the test, and destroying a
    // joinable std::thread would end the process.
    ASSERT_TRUE(eventually([&] { return m.getEventManagerStatus() == EventManager::Sync; }));

    // A fully synchronised folder of the task.
    const std::string folder = base + "/full";
    std::atomic<bool> done{false};
    std::thread remoteSide([&] {
        unsigned long long target = 100000;
        while (!done) {
            stream->add_file_event(++target, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::thread localSide([&] {
        int i = 0;
        while (!done) {
            LocalEventEntity e(LocalEventEntity::Watcher);
            e.setEventType(LocalEventEntity::Add);
            e.setTaskId(1);
            // Names cycle through f1 to f49 and f0, so the 51st event is for f1.txt again, about a
            // second after the first.
            e.setSourcePath(folder + "/f" + std::to_string(++i % 50) + ".txt");
            m.addLocalEventList(QList<LocalEventEntity>{e});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::thread readers([&] {
        while (!done) {
            // 12345 lies below the remote side's numbers, which start at 100001, so the filter
            // runs against live lists without naming those events.
            m.filterEvents({12345});
            (void)m.getPendingEventNumber();
            (void)m.getProcessEventNumber();
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Each loop sees the flag after its current pass. All three are joined before the manager they
    // call is destroyed.
    done = true;
    remoteSide.join();
    localSide.join();
    readers.join();
    EXPECT_GT(remoteRuns.load(), 0);
    EXPECT_GT(localRuns.load(), 0);
    EXPECT_GT(download->count.load(), 0);
    // The engine is still running here, so the printed counts can exceed those just checked.
    std::printf("soak: %d remote and %d local events carried out, %d downloads\n", remoteRuns.load(),
                localRuns.load(), download->count.load());
}

} // namespace

} // namespace RUVED_UNITY_ID
