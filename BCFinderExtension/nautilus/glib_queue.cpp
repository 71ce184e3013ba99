#include "BCFinderExtension/nautilus/glib_queue.h"

#include <glib.h>

namespace {

struct pending
{
    std::shared_ptr<std::atomic<bool>> alive;
    TaskQueue::task work;
};

gboolean run_pending(gpointer data)
{
    auto* const job = static_cast<pending*>(data);
    if (*job->alive) {
        try {
            job->work();
        } catch (...) {
            // Never let a task unwind through the file manager's main loop.
        }
    }
    return G_SOURCE_REMOVE;
}

void free_pending(gpointer data)
{
    delete static_cast<pending*>(data);
}

} // namespace

GlibQueue::GlibQueue() : alive_(std::make_shared<std::atomic<bool>>(true)) {}

GlibQueue::~GlibQueue()
{
    *alive_ = false;
}

void GlibQueue::asyncAfter(std::chrono::milliseconds delay, task work)
{
    // The source owns the job; the main loop frees it once run or removed.
    auto job = std::make_unique<pending>(pending{alive_, std::move(work)});
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_pending, job.release(),
                       free_pending);
}
