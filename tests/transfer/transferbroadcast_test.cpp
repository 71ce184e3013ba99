// The progress broadcast seen through its signals: one coalesced pass per
// window, progress in steps of one percent, short transfers unseen, reports
// from threads without an event loop, and the replay for a late view.
#include "transfer/TransferBroadcast.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <thread>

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
