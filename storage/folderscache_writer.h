#pragma once

#include "MiscClasses/thread_wakeup.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

// Writes the folder cache's queued file rows on a thread of its own, for the
// transfers that leave their rows to it instead of waiting for their commit:
// rows left while a commit runs go together with the next one. The thread
// runs while rows wait and ends once none came for a while; the next wake
// starts it again.
// A thread that ends for lack of rows lets go of itself: the cache lives as
// long as the process, so it might never be joined.
class folderscache_writer
{
public:
    // `write` writes every queued row (false when the file cannot be
    // written now); `waiting` tells whether rows wait.
    folderscache_writer(std::function<bool()> write, std::function<bool()> waiting);
    ~folderscache_writer();
    folderscache_writer(const folderscache_writer&) = delete;
    folderscache_writer& operator=(const folderscache_writer&) = delete;

    // Rows were queued: they are written soon.
    void wake();

private:
    void run();

    const std::function<bool()> write_;
    const std::function<bool()> waiting_;
    std::mutex mutex_;
    bool running_ = false;
    bool ending_ = false;
    bool again_ = false; // woken since the last look at the queue
    bool idle_ = false;  // waiting for rows, not gathering them
    // Rung by the end and by rows queued while idle; the gathering wait
    // before a commit ends early only at the end.
    thread_wakeup woken_;
    std::thread thread_;
    // How long rows gather after a commit before the next one.
    static constexpr std::chrono::milliseconds GATHER{20};
    // How long the thread waits for rows before it ends.
    static constexpr std::chrono::milliseconds IDLE_END{1000};
};
