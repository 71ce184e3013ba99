// A transfer's timer between libcurl's progress and the two books: every
// chunk goes to the broadcast under the transfer's path as given, and the
// first reaches the manager's entry at once.
#include "http/connectionspeedmanager.h"
#include "http/transferprogresssink.h"
#include "http/transfertimer.h"

#include <QString>
#include <gtest/gtest.h>
#include <list>
#include <string>
#include <utility>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

class chunk_recorder : public transfer_progress_sink
{
public:
    std::vector<std::pair<QString, unsigned long long>> chunks;
    void setTransferSize(const QString&, unsigned long long) override {}
    void updateTransfer(const QString& path, unsigned long long bytes) override
    {
        chunks.emplace_back(path, bytes);
    }
};

class TransferTimerTest : public ::testing::Test
{
protected:
    // The sink is registered as a bare pointer to a member of the fixture, so the destructor must
    // clear it before the recorder goes away.
    TransferTimerTest() { transfer_progress::register_sink(&recorder); }
    ~TransferTimerTest() override { transfer_progress::register_sink(nullptr); }

    static const TransferInfo* entry(unsigned int id)
    {
        // The table is copied into a static so that the returned pointer stays valid after the
        // call. The next call overwrites the copy, so use the result at once and don't keep it
        // across calls. An unknown id gives nullptr.
        static ConnectionSpeedManager::transfer_table copy;
        copy = ConnectionSpeedManager::get_instance()->get_tranfers();
        for (const auto& item : copy)
            for (const TransferInfo& info : item.second)
                if (info.id == id)
                    return &info;
        return nullptr;
    }

    chunk_recorder recorder;
};

TEST_F(TransferTimerTest, EveryChunkReachesTheBroadcastUnderThePathAndTheFirstReachesTheManager)
{
    const std::string path = "/sync/timer/r\xc3\xa9sum\xc3\xa9.bin";
    // The pending entry is created with the same 5 and path that the timer gets. start() must take
    // over this entry instead of adding another, which the id comparison shows.
    const unsigned int pending =
        ConnectionSpeedManager::get_instance()->create_pending_transfer(5, path, TransferDirection::DOWNLOAD);
    transfertimer timer(5, path, 300, 0);
    timer.start();
    EXPECT_EQ(timer.get_transfer_id(), pending);
    timer.progress(100, true);
    // Checked after a single chunk: the manager must already show 100 bytes done. For the two
    // later chunks the test looks at the broadcast alone, since the manager isn't promised them at
    // once.
    ASSERT_TRUE(entry(pending));
    EXPECT_EQ(entry(pending)->done, 100u);
    EXPECT_EQ(entry(pending)->state, TransferInfo::IN_PROGRESS);
    timer.progress(50, true);
    timer.progress(150, true);
    ASSERT_EQ(recorder.chunks.size(), 3u);
    const QString shown = QString::fromUtf8("/sync/timer/r\xc3\xa9sum\xc3\xa9.bin");
    const unsigned long long sizes[] = {100, 50, 150};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recorder.chunks[i].first, shown);
        EXPECT_EQ(recorder.chunks[i].second, sizes[i]);
    }
    EXPECT_FALSE(timer.is_paused());
    // The manager is a singleton, so the entry would otherwise still be there for later tests in
    // the same process.
    std::list<unsigned int> ids{pending};
    ConnectionSpeedManager::get_instance()->delete_transfers(ids);
}

} // namespace

} // namespace RUVED_UNITY_ID
