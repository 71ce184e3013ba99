/*
 * Exercises the waiting lists of transfers on their own, with no thread, slot or coordinator
 * involved. Small helpers build generated events that carry just a task and a path or target id.
 * The cases then queue those events and read the lists back through copies or the counters, which
 * shows the de-duplication of uploads, the order of downloads and the removal by task.
 */
#include "engine/transfer_queues.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

transfer_queues::local_ptr upload(int task, const std::string& path)
{
    transfer_queues::local_ptr event(new LocalEventEntity(LocalEventEntity::Generated));
    event->setTaskId(task);
    event->setSourcePath(path);
    return event;
}

transfer_queues::remote_ptr download(int task, long long id)
{
    transfer_queues::remote_ptr event(new RemoteEventEntity(RemoteEventEntity::Generated));
    event->setTaskId(task);
    event->setTargetId(id);
    return event;
}

} // namespace

TEST(TransferQueues, AnUploadWaitsOncePerPath)
{
    transfer_queues queues;
    EXPECT_TRUE(queues.queue_upload(upload(1, "/a/report.txt")));
    // The same task and path come in a second event object, so the refusal rests on their values
    // and not on the pointer.
    EXPECT_FALSE(queues.queue_upload(upload(1, "/a/report.txt")));
    EXPECT_TRUE(queues.queue_upload(upload(1, "/a/other.txt")));
    EXPECT_EQ(queues.uploads().size(), 2);
    EXPECT_EQ(queues.waiting(), 2);
}

TEST(TransferQueues, APriorityDownloadGoesFirst)
{
    transfer_queues queues;
    queues.queue_download(download(1, 10), false);
    queues.queue_download(download(1, 11), false);
    // Queued last but expected first: 10, 11, then 12 with priority reads back as 12, 10, 11.
    queues.queue_download(download(1, 12), true);
    const QList<transfer_queues::remote_ptr> queued = queues.downloads().copy();
    ASSERT_EQ(queued.size(), 3);
    EXPECT_EQ(queued[0]->getTargetId(), 12);
    EXPECT_EQ(queued[1]->getTargetId(), 10);
    EXPECT_EQ(queued[2]->getTargetId(), 11);
}

TEST(TransferQueues, AStoppedTaskLeavesOnlyTheOthersTransfers)
{
    transfer_queues queues;
    queues.queue_download(download(1, 10), false);
    queues.queue_download(download(2, 11), false);
    queues.queue_upload(upload(1, "/one/a"));
    queues.queue_upload(upload(2, "/two/a"));
    // Opposite tasks are removed from the two lists, so a removal that touched the wrong list
    // would show.
    queues.remove_downloads_in_task(1);
    queues.remove_uploads_in_task(2);
    EXPECT_TRUE(queues.has_upload_in_task(1));
    EXPECT_FALSE(queues.has_upload_in_task(2));
    const QList<transfer_queues::remote_ptr> left = queues.downloads().copy();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0]->getTaskId(), 2);
}

} // namespace RUVED_UNITY_ID
