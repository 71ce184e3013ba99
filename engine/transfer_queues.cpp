/*
 * Keeps the downloads and uploads that wait for a slot in two lists, each with its own lock.
 * Downloads may go in at either end; uploads are appended after a duplicate test on the source
 * path.
 */
#include "engine/transfer_queues.h"

#include <algorithm>

namespace {

template <class List> void removeInTask(List& list, int taskId)
{
    // remove_if closes the gaps and keeps the order of the rest; erase then cuts off the leftover
    // tail.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [taskId](const auto& event) { return event->getTaskId() == taskId; }),
               list.end());
}

} // namespace

void transfer_queues::queue_download(const remote_ptr& event, bool front)
{
    auto downloads = downloads_.lock();
    if (front)
        downloads->prepend(event);
    else
        downloads->append(event);
}

bool transfer_queues::queue_upload(const local_ptr& event)
{
    auto uploads = uploads_.lock();
    // The test and the append share one lock, so two callers cannot both queue the same path.
    for (const local_ptr& queued : *uploads)
        if (queued->getSourcePath() == event->getSourcePath())
            return false;
    uploads->append(event);
    return true;
}

bool transfer_queues::has_upload_in_task(int taskId) const
{
    auto uploads = uploads_.lock();
    return std::any_of(uploads->begin(), uploads->end(),
                       [taskId](const local_ptr& event) { return event->getTaskId() == taskId; });
}

void transfer_queues::remove_downloads_in_task(int taskId)
{
    removeInTask(*downloads_.lock(), taskId);
}

void transfer_queues::remove_uploads_in_task(int taskId)
{
    removeInTask(*uploads_.lock(), taskId);
}
