#include "storage/folderscache_writer.h"

#include <pthread.h>
#include <utility>

folderscache_writer::folderscache_writer(std::function<bool()> write, std::function<bool()> waiting)
    : write_(std::move(write)), waiting_(std::move(waiting))
{
}

folderscache_writer::~folderscache_writer()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A turn still running is joined, not let go.
    ending_ = true;
    std::thread ending = std::move(thread_);
    const bool running = running_;
    lock.unlock();
    if (running)
        woken_.post();
    if (ending.joinable())
        ending.join();
}

void folderscache_writer::wake()
{
    std::unique_lock<std::mutex> lock(mutex_);
    const bool first = !again_;
    again_ = true;
    if (running_) {
        // A thread gathering rows takes these with the others; an idle one
        // is rung once for all the rows queued before it looks again.
        const bool ring = idle_ && first;
        lock.unlock();
        if (ring)
            woken_.post();
        return;
    }
    running_ = true;
    thread_ = std::thread(&folderscache_writer::run, this);
}

void folderscache_writer::run()
{
    pthread_setname_np(pthread_self(), "CacheRowWriter");
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            again_ = false;
        }
        // A file that cannot be written ends the turn: the rows wait for the
        // next wake or the folder cache's next operation.
        const bool written = write_();
        std::unique_lock<std::mutex> lock(mutex_);
        // Rows come every few milliseconds while transfers run: the thread
        // lets them gather for one commit, then waits a while for more
        // instead of ending and starting again.
        bool more = false;
        if (written) {
            woken_.wait_until(lock, thread_wakeup::clock::now() + GATHER, [this] { return ending_; });
            more = again_ || waiting_();
            if (!more) {
                idle_ = true;
                more = woken_.wait_until(lock, thread_wakeup::clock::now() + IDLE_END,
                                         [this] { return again_ || ending_; });
                idle_ = false;
            }
        }
        if (!more || (ending_ && !again_ && !waiting_())) {
            running_ = false;
            if (!ending_)
                thread_.detach();
            return;
        }
    }
}
