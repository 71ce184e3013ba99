// The progress broadcast seen through its signals: one coalesced pass per
// window, progress in steps of one percent, short transfers unseen, reports
// from threads without an event loop, and the replay for a late view.
#include "transfer/TransferBroadcast.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <malloc.h>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

class BroadcastTest : public ::testing::Test
{
protected:
    BroadcastTest()
        : started(&broadcast, &TransferBroadcast::transferStarted),
          sized(&broadcast, &TransferBroadcast::transferSizeDefined),
          updated(&broadcast, &TransferBroadcast::transferUpdated),
          ended(&broadcast, &TransferBroadcast::transferEnded)
    {
    }

    // Waits for the next pass: it emits at least one signal of the spy.
    static bool next(QSignalSpy& spy, int before) { return spy.count() > before || spy.wait(10000); }

    int total() const { return started.count() + sized.count() + updated.count() + ended.count(); }

    TransferBroadcast broadcast;
    QSignalSpy started, sized, updated, ended;
};

TEST_F(BroadcastTest, ReportsOfOneWindowGiveOnePassWithTheLatestCount)
{
    broadcast.startDownload("/s/a.bin");
    broadcast.setTransferSize("/s/a.bin", 1000);
    broadcast.updateTransfer("/s/a.bin", 100);
    broadcast.updateTransfer("/s/a.bin", 200);
    ASSERT_TRUE(next(updated, 0));
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started[0][0].toString(), "/s/a.bin");
    EXPECT_TRUE(started[0][1].toBool());
    ASSERT_EQ(sized.count(), 1);
    EXPECT_EQ(sized[0][1].toULongLong(), 1000u);
    ASSERT_EQ(updated.count(), 1);
    EXPECT_EQ(updated[0][1].toULongLong(), 300u);
    EXPECT_EQ(ended.count(), 0);
}

TEST_F(BroadcastTest, TransferStartedAndEndedWithinAWindowIsNeverSeen)
{
    broadcast.startUpload("/s/quick.txt");
    broadcast.endTransfer("/s/quick.txt");
    broadcast.startUpload("/s/marker.txt"); // the same pass announces this one
    ASSERT_TRUE(next(started, 0));
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started[0][0].toString(), "/s/marker.txt");
    EXPECT_FALSE(started[0][1].toBool());
    EXPECT_EQ(ended.count(), 0);
    ASSERT_EQ(broadcast.transfers().size(), 1);
    EXPECT_EQ(broadcast.transfers()[0].path, "/s/marker.txt");
}

// A path queued twice (a download, then an upload of the same file): the
// reports go to the older record until it has ended and left the table.
TEST_F(BroadcastTest, ReportsForAPathListedTwiceGoToTheOlderRecordUntilItLeaves)
{
    broadcast.startDownload("/s/twice.txt");
    broadcast.startUpload("/s/twice.txt");
    broadcast.setTransferSize("/s/twice.txt", 10);
    broadcast.endTransfer("/s/twice.txt");
    ASSERT_TRUE(next(started, 0));
    ASSERT_EQ(broadcast.transfers().size(), 1);
    EXPECT_FALSE(broadcast.transfers()[0].download);
    EXPECT_EQ(broadcast.transfers()[0].size, 0u);

    broadcast.setTransferSize("/s/twice.txt", 50);
    broadcast.endTransfer("/s/twice.txt");
    ASSERT_TRUE(next(ended, 0));
    EXPECT_EQ(ended[0][0].toString(), "/s/twice.txt");
    EXPECT_TRUE(broadcast.transfers().isEmpty());
    // Gone from the table, the path takes no more reports.
    broadcast.setTransferSize("/s/twice.txt", 70);
    EXPECT_TRUE(broadcast.transfers().isEmpty());
}

// A pass announces only the records that changed, in the table's order
// whatever the order of the reports.
TEST_F(BroadcastTest, APassAnnouncesTheChangedRecordsInTableOrder)
{
    for (const char* path : {"/s/a.bin", "/s/b.bin", "/s/c.bin", "/s/d.bin"}) {
        broadcast.startDownload(path);
        broadcast.setTransferSize(path, 100);
    }
    ASSERT_TRUE(next(sized, 0));
    ASSERT_EQ(sized.count(), 4);
    broadcast.updateTransfer("/s/d.bin", 10);
    broadcast.endTransfer("/s/c.bin");
    broadcast.updateTransfer("/s/a.bin", 20);
    ASSERT_TRUE(next(updated, 0));
    ASSERT_EQ(updated.count(), 2);
    EXPECT_EQ(updated[0][0].toString(), "/s/a.bin");
    EXPECT_EQ(updated[1][0].toString(), "/s/d.bin");
    EXPECT_EQ(started.count(), 4) << "no record announced again";
    EXPECT_EQ(sized.count(), 4);
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended[0][0].toString(), "/s/c.bin");
    const QList<TransferBroadcast::Transfer> left = broadcast.transfers();
    ASSERT_EQ(left.size(), 3);
    EXPECT_EQ(left[2].path, "/s/d.bin");
    // The ended record's path takes a new transfer afresh.
    broadcast.startUpload("/s/c.bin");
    ASSERT_TRUE(next(started, 4));
    EXPECT_EQ(started.last()[0].toString(), "/s/c.bin");
    EXPECT_FALSE(started.last()[1].toBool());
}

TEST_F(BroadcastTest, ProgressReachingTheSizeEndsWithoutALastUpdate)
{
    broadcast.startDownload("/s/b.bin");
    broadcast.setTransferSize("/s/b.bin", 100);
    ASSERT_TRUE(next(sized, 0));
    broadcast.updateTransfer("/s/b.bin", 100);
    ASSERT_TRUE(next(ended, 0));
    EXPECT_EQ(updated.count(), 0);
    EXPECT_TRUE(broadcast.transfers().isEmpty());
}

TEST_F(BroadcastTest, ProgressIsFlaggedInStepsOfOnePercent)
{
    broadcast.startDownload("/s/c.bin");
    broadcast.setTransferSize("/s/c.bin", 1000);
    ASSERT_TRUE(next(sized, 0));
    // 5-byte reports: 10 bytes are below one percent of 1001, 15 are not.
    broadcast.updateTransfer("/s/c.bin", 5);
    broadcast.updateTransfer("/s/c.bin", 5);
    EXPECT_FALSE(broadcast.transfers()[0].flags & TransferBroadcast::Updated);
    broadcast.updateTransfer("/s/c.bin", 5);
    EXPECT_TRUE(broadcast.transfers()[0].flags & TransferBroadcast::Updated);
    EXPECT_EQ(broadcast.transfers()[0].lastReported, 15u);
    ASSERT_TRUE(next(updated, 0));
    EXPECT_EQ(updated[0][1].toULongLong(), 15u);
}

TEST_F(BroadcastTest, ReportsForAnUnknownPathChangeNothing)
{
    broadcast.setTransferSize("/s/none", 10);
    broadcast.endTransfer("/s/none");
    broadcast.updateTransfer("/s/none", 10);
    broadcast.startUpload("/s/d.txt");
    ASSERT_TRUE(next(started, 0));
    EXPECT_EQ(total(), 1);
}

TEST_F(BroadcastTest, ReportsFromAThreadWithoutEventLoopArrive)
{
    std::thread producer([this] {
        broadcast.startDownload("/s/e.bin");
        broadcast.setTransferSize("/s/e.bin", 50);
    });
    producer.join();
    ASSERT_TRUE(next(sized, 0));
    EXPECT_EQ(started.count(), 1);
    // And again after that pass: the broadcast keeps announcing.
    std::thread second([this] { broadcast.endTransfer("/s/e.bin"); });
    second.join();
    ASSERT_TRUE(next(ended, 0));
    EXPECT_EQ(ended[0][0].toString(), "/s/e.bin");
}

TEST_F(BroadcastTest, ZeroDeltaDoesNotEndATransferOfUnknownSize)
{
    broadcast.startDownload("/s/f.bin");
    ASSERT_TRUE(next(started, 0));
    broadcast.updateTransfer("/s/f.bin", 0);
    broadcast.startDownload("/s/g.bin");
    ASSERT_TRUE(next(started, 1));
    EXPECT_EQ(ended.count(), 0);
    EXPECT_EQ(broadcast.transfers().size(), 2);
}

TEST_F(BroadcastTest, ReplayGivesEveryRecordForALateView)
{
    broadcast.broadcastTransfers();
    EXPECT_EQ(total(), 0);
    broadcast.startDownload("/s/h.bin");
    broadcast.startUpload("/s/i.bin");
    broadcast.setTransferSize("/s/i.bin", 10000);
    broadcast.updateTransfer("/s/i.bin", 500);
    ASSERT_TRUE(next(updated, 0));
    started.clear();
    sized.clear();
    updated.clear();
    broadcast.broadcastTransfers();
    ASSERT_EQ(started.count(), 2);
    EXPECT_EQ(started[0][0].toString(), "/s/h.bin");
    ASSERT_EQ(sized.count(), 1);
    EXPECT_EQ(sized[0][0].toString(), "/s/i.bin");
    ASSERT_EQ(updated.count(), 1);
    EXPECT_EQ(updated[0][1].toULongLong(), 500u);
}

// Three records of one path among others: every report by path goes to the
// oldest record still listed, and the table keeps the order of the starts
// as records leave from its head, its middle and its tail.
TEST_F(BroadcastTest, RecordsOfOnePathTakeTheReportsOneAfterTheOtherInTableOrder)
{
    broadcast.startDownload("/s/p.bin");
    broadcast.startUpload("/s/q.bin");
    broadcast.startUpload("/s/p.bin");
    broadcast.startDownload("/s/r.bin");
    broadcast.startDownload("/s/p.bin");
    broadcast.setTransferSize("/s/p.bin", 100);
    broadcast.updateTransfer("/s/p.bin", 40);
    ASSERT_TRUE(next(updated, 0));
    const auto table = [this] {
        QStringList rows;
        for (const TransferBroadcast::Transfer& record : broadcast.transfers())
            rows << QStringLiteral("%1 %2 %3/%4")
                        .arg(record.path, record.download ? "down" : "up")
                        .arg(record.done)
                        .arg(record.size);
        return rows.join(", ");
    };
    EXPECT_EQ(table(), "/s/p.bin down 40/100, /s/q.bin up 0/0, /s/p.bin up 0/0, /s/r.bin down 0/0, "
                       "/s/p.bin down 0/0");
    ASSERT_EQ(started.count(), 5);
    EXPECT_EQ(started[2][0].toString(), "/s/p.bin");
    EXPECT_FALSE(started[2][1].toBool());
    ASSERT_EQ(sized.count(), 1);
    ASSERT_EQ(updated.count(), 1);
    EXPECT_EQ(updated[0][1].toULongLong(), 40u);

    // The head ends; until the pass removes it, it still takes the reports.
    broadcast.endTransfer("/s/p.bin");
    ASSERT_TRUE(next(ended, 0));
    EXPECT_EQ(table(), "/s/q.bin up 0/0, /s/p.bin up 0/0, /s/r.bin down 0/0, /s/p.bin down 0/0");
    broadcast.setTransferSize("/s/p.bin", 30);
    broadcast.updateTransfer("/s/p.bin", 10);
    ASSERT_TRUE(next(updated, 1));
    EXPECT_EQ(table(), "/s/q.bin up 0/0, /s/p.bin up 10/30, /s/r.bin down 0/0, /s/p.bin down 0/0");
    ASSERT_EQ(sized.count(), 2);
    EXPECT_EQ(sized[1][1].toULongLong(), 30u);
    ASSERT_EQ(updated.count(), 2);
    EXPECT_EQ(updated[1][1].toULongLong(), 10u);

    // The middle one reaches its size; the tail one takes the next reports.
    broadcast.updateTransfer("/s/p.bin", 20);
    broadcast.endTransfer("/s/r.bin");
    ASSERT_TRUE(next(ended, 1));
    ASSERT_EQ(ended.count(), 3);
    EXPECT_EQ(ended[1][0].toString(), "/s/p.bin");
    EXPECT_EQ(ended[2][0].toString(), "/s/r.bin");
    broadcast.updateTransfer("/s/p.bin", 7);
    EXPECT_EQ(table(), "/s/q.bin up 0/0, /s/p.bin down 7/0");
    broadcast.endTransfer("/s/p.bin");
    broadcast.endTransfer("/s/q.bin");
    ASSERT_TRUE(next(ended, 3));
    ASSERT_EQ(ended.count(), 5);
    EXPECT_EQ(ended[3][0].toString(), "/s/q.bin") << "announced in table order, not in the order of the ends";
    EXPECT_EQ(ended[4][0].toString(), "/s/p.bin");
    EXPECT_TRUE(broadcast.transfers().isEmpty());
    EXPECT_EQ(updated.count(), 2) << "the tail record ended in the window of its 7 bytes";
    EXPECT_EQ(started.count(), 5);
}

// Reports that move no announced figure: a delta below the step and a delta
// of zero add what they carry to the record's count and flag nothing.
TEST_F(BroadcastTest, ReportsBelowTheStepChangeOnlyTheCount)
{
    broadcast.startDownload("/s/slow.bin");
    broadcast.setTransferSize("/s/slow.bin", 10000);
    ASSERT_TRUE(next(sized, 0));
    for (int i = 0; i < 10; ++i)
        broadcast.updateTransfer("/s/slow.bin", 10);
    broadcast.updateTransfer("/s/slow.bin", 0);
    ASSERT_EQ(broadcast.transfers().size(), 1);
    EXPECT_EQ(broadcast.transfers()[0].done, 100u);
    EXPECT_EQ(broadcast.transfers()[0].lastReported, 0u);
    EXPECT_FALSE(broadcast.transfers()[0].flags);
    // A marker started afterwards comes in a pass of its own, with nothing
    // of the slow record.
    broadcast.startUpload("/s/marker.bin");
    ASSERT_TRUE(next(started, 1));
    EXPECT_EQ(updated.count(), 0);
    EXPECT_EQ(total(), 3);
    // One byte more makes the step: 101 x 100 / 10001 = 1.
    broadcast.updateTransfer("/s/slow.bin", 1);
    ASSERT_TRUE(next(updated, 0));
    EXPECT_EQ(updated[0][1].toULongLong(), 101u);
    EXPECT_EQ(broadcast.transfers()[0].lastReported, 101u);
}

// A first synchronisation queues every download at once: a record of a path
// of its own costs about its record and its place in the path index.
TEST_F(BroadcastTest, ThousandsOfQueuedRecordsTakeLittleMemoryAndAreAnnouncedInOrder)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators keep their own books";
#endif
    constexpr int COUNT = 10000;
    std::vector<QString> paths;
    paths.reserve(COUNT);
    for (int i = 0; i < COUNT; ++i)
        paths.push_back(QStringLiteral("/sync/queued/folder-%1/file-%2.bin").arg(i % 97).arg(i));
    const auto held = [] {
        const struct mallinfo2 now = mallinfo2();
        return now.uordblks + now.hblkhd;
    };
    const std::size_t before = held();
    for (const QString& path : paths)
        broadcast.startDownload(path);
    const std::size_t per_record = (held() - before) / COUNT;
    EXPECT_LT(per_record, 256u);
    ASSERT_TRUE(next(started, 0));
    ASSERT_EQ(started.count(), COUNT);
    EXPECT_EQ(started[0][0].toString(), paths.front());
    EXPECT_EQ(started[COUNT - 1][0].toString(), paths.back());
    broadcast.setTransferSize(paths[COUNT / 2], 5);
    ASSERT_TRUE(next(sized, 0));
    EXPECT_EQ(sized[0][0].toString(), paths[COUNT / 2]);
}

TEST(TransferBroadcastInstance, IsTheTransferLayersSinkOnTheApplicationsThread)
{
    TransferBroadcast* const instance = TransferBroadcast::getInstance();
    EXPECT_EQ(instance, TransferBroadcast::getInstance());
    EXPECT_TRUE(transfer_progress::installed());
    EXPECT_EQ(instance->thread(), QCoreApplication::instance()->thread());
    QSignalSpy sized(instance, &TransferBroadcast::transferSizeDefined);
    instance->startUpload("/s/sink.bin");
    transfer_progress::setTransferSize("/s/sink.bin", 77);
    ASSERT_TRUE(sized.wait(10000));
    EXPECT_EQ(sized[0][1].toULongLong(), 77u);
    instance->endTransfer("/s/sink.bin");
}

} // namespace

} // namespace RUVED_UNITY_ID
