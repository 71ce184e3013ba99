#pragma once

#include <atomic>
#include <mutex>
#include <thread>

// A non-recursive mutex that knows which thread holds it, so an operation
// called from inside a locked one can tell that it may read without locking.
class owned_mutex
{
public:
    void lock()
    {
        if (!mutex_.try_lock() && !spin_for_release())
            mutex_.lock();
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void unlock()
    {
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }
    // Only meaningful for the calling thread: true when it is the holder.
    bool held_by_current_thread() const
    {
        return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    // Holds are short (a walk, a lookup) while several transfer threads ask
    // at once: a bounded spin on the holder's mark takes most releases
    // without a sleep and a wake-up through the kernel. True once locked.
    bool spin_for_release()
    {
        for (int i = 0; i < spin_rounds; ++i) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#else
            std::this_thread::yield();
#endif
            if (owner_.load(std::memory_order_relaxed) == std::thread::id() && mutex_.try_lock())
                return true;
        }
        return false;
    }
    static constexpr int spin_rounds = 256;

    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

// Locks for the scope, unless the calling thread already holds the mutex.
class owned_mutex_locker
{
public:
    explicit owned_mutex_locker(owned_mutex& mutex) : mutex_(mutex), taken_(!mutex.held_by_current_thread())
    {
        if (taken_)
            mutex_.lock();
    }
    ~owned_mutex_locker()
    {
        if (taken_)
            mutex_.unlock();
    }
    owned_mutex_locker(const owned_mutex_locker&) = delete;
    owned_mutex_locker& operator=(const owned_mutex_locker&) = delete;

private:
    owned_mutex& mutex_;
    bool taken_;
};

// Locks for the scope.
class scoped_owned_lock
{
public:
    explicit scoped_owned_lock(owned_mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~scoped_owned_lock() { mutex_.unlock(); }
    scoped_owned_lock(const scoped_owned_lock&) = delete;
    scoped_owned_lock& operator=(const scoped_owned_lock&) = delete;

private:
    owned_mutex& mutex_;
};
