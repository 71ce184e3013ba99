#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Asks the file-manager refresher service to redraw paths whose state
// changed. Callers queue paths (or "*" for everything) without waiting; a
// sender thread sends each entry as the line "r|<entry>" on its own
// connection to 127.0.0.1 at the port published in "refresher.info". Without
// that file no thread runs; the queue is bounded either way (past
// max_queued entries it collapses into one "*"). Nothing is queued while
// local helpers are disabled (ipc/localhelpers.h). Any thread may notify.
class FileExplorerRefresher
{
public:
    static constexpr std::size_t max_queued = 1000;

    FileExplorerRefresher() = default;
    // Disposes; entries still queued are dropped.
    ~FileExplorerRefresher();
    FileExplorerRefresher(const FileExplorerRefresher&) = delete;
    FileExplorerRefresher& operator=(const FileExplorerRefresher&) = delete;

    // Everything ("*").
    void notify_os_of_changes();
    // One path (UTF-8); a path holding a line end is dropped.
    void notify_os_of_changes(const std::string& path);
    // Stops the sender after a last pass, so every entry queued before the
    // call has been sent (when the service listens) when it returns. The
    // refresher can be used again afterwards.
    void dispose();

    std::size_t pending() const;
    bool sender_running() const;
    // Entries whose delivery was tried (sent or dropped) so far.
    std::size_t attempted() const { return attempted_.load(); }

private:
    struct sender
    {
        bool stop = false;
        std::thread thread;
    };

    void init_thread();
    void consumer_loop(sender* self);
    void handle_requests();
    void enqueue(const std::string& entry);

    mutable std::mutex thread_mutex_;
    std::condition_variable wake_;
    std::unique_ptr<sender> sender_;
    unsigned int port_ = 0;
    std::atomic<std::size_t> attempted_{0};

    mutable std::mutex queue_mutex_;
    std::list<std::string> queue_;
};
