#pragma once

#include <chrono>
#include <mutex>
#include <semaphore.h>

// How a thread sleeps until another one has changed what it waits for.
// Unlike a condition variable, the sleeper waits without the lock and takes
// it back as an ordinary locker: a thread woken from a condition takes its
// mutex back marked contended, so its next release costs a system call even
// when nobody waits. Posts are counted; a sleeper woken by an old one looks
// at its state again, under the lock, as after a spurious wake-up.
class thread_wakeup
{
public:
    using clock = std::chrono::steady_clock;

    thread_wakeup() { ::sem_init(&posted_, 0, 0); }
    ~thread_wakeup() { ::sem_destroy(&posted_); }
    thread_wakeup(const thread_wakeup&) = delete;
    thread_wakeup& operator=(const thread_wakeup&) = delete;

    // Wakes the sleeper (or the next one to sleep).
    void post() { ::sem_post(&posted_); }
    void sleep();
    // False once the deadline passed without a post.
    bool sleep_until(clock::time_point deadline);

    // Like condition_variable::wait_until with a predicate: `lock` holds the
    // mutex guarding what `ready` reads, and holds it again on return; the
    // result is ready() as last seen.
    template <typename Ready>
    bool wait_until(std::unique_lock<std::mutex>& lock, clock::time_point deadline, Ready ready)
    {
        while (!ready()) {
            if (clock::now() >= deadline)
                return false;
            lock.unlock();
            sleep_until(deadline);
            lock.lock();
        }
        return true;
    }
    template <typename Ready> void wait(std::unique_lock<std::mutex>& lock, Ready ready)
    {
        while (!ready()) {
            lock.unlock();
            sleep();
            lock.lock();
        }
    }

private:
    sem_t posted_;
};
