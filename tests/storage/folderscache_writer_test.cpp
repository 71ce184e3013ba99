// The folder cache's row writer thread: every wake is followed by a write
// that sees what was queued before it, the thread ends once nothing waits,
// and a write that cannot be made ends the turn until the next wake.
#include "storage/folderscache_writer.h"
#include "tests/support/process_threads.h"
#include "tests/support/reached.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

using ruvedtest::reached;

namespace {

// A queue of numbers standing for rows; a write takes all of them.
struct counted_queue
{
    std::mutex mutex;
    int queued = 0;
    int written = 0;
    std::atomic<int> writes{0};
    std::atomic<bool> writable{true};

    void add()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ++queued;
    }
    bool write()
    {
        ++writes;
        if (!writable)
            return false;
        const std::lock_guard<std::mutex> lock(mutex);
        written += queued;
        queued = 0;
        return true;
    }
    bool waiting()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return queued > 0;
    }
    int total_written()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return written;
    }
};

} // namespace

TEST(FolderCacheWriter, EveryRowQueuedBeforeAWakeIsWritten)
{
    counted_queue queue;
    folderscache_writer writer([&] { return queue.write(); }, [&] { return queue.waiting(); });
    constexpr int threads = 4;
    constexpr int per_thread = 500;
    std::vector<std::thread> adders;
    for (int t = 0; t < threads; ++t)
        adders.emplace_back([&] {
            for (int i = 0; i < per_thread; ++i) {
                queue.add();
                writer.wake();
            }
        });
    for (std::thread& adder : adders)
        adder.join();
    EXPECT_TRUE(reached([&] { return queue.total_written() == threads * per_thread; }));
    EXPECT_LT(queue.writes.load(), threads * per_thread) << "rows queued during a write go together";
}

TEST(FolderCacheWriter, AFailedWriteEndsTheTurnUntilTheNextWake)
{
    counted_queue queue;
    queue.writable = false;
    {
        folderscache_writer writer([&] { return queue.write(); }, [&] { return queue.waiting(); });
        queue.add();
        writer.wake();
        EXPECT_TRUE(reached([&] { return queue.writes.load() >= 1; }));
        queue.writable = true;
        writer.wake();
        EXPECT_TRUE(reached([&] { return queue.total_written() == 1; }));
    } // the end joins the thread
    EXPECT_FALSE(queue.waiting());
}

// The folder cache lives as long as the process: a writer whose thread ended
// for lack of rows is still there when the process ends, and no thread of it
// is left ended and never joined.
TEST(FolderCacheWriter, AWriterLeftIdleUntilTheProcessEndsLeavesNoThreadBehind)
{
    ruvedtest::expect_clean_end([] {
        {
            // What a first thread starts once for the whole process (the
            // sanitizer's own) is not counted; this writer's thread is joined.
            counted_queue first_queue;
            folderscache_writer first([&] { return first_queue.write(); },
                                      [&] { return first_queue.waiting(); });
            first_queue.add();
            first.wake();
            if (!reached([&] { return first_queue.total_written() == 1; }))
                return false;
        }
        const std::size_t before = ruvedtest::process_threads();
        static counted_queue queue;
        static std::unique_ptr<folderscache_writer> writer;
        writer = std::make_unique<folderscache_writer>([] { return queue.write(); },
                                                       [] { return queue.waiting(); });
        queue.add();
        writer->wake();
        return reached([] { return queue.total_written() == 1; }) && ruvedtest::threads_back_to(before);
    });
}

} // namespace RUVED_UNITY_ID
