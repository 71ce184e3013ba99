#pragma once

#include "MiscClasses/thread_wakeup.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// How many downloads carry out their transfer at once, in the order they
// came. The coordinator starts the next downloads ahead of time on spare
// slots; such a slot waits here and goes on the moment a running download
// leaves, instead of waiting until the coordinator's thread has taken note
// of that end and handed out the next event.
class transfer_gate
{
public:
    explicit transfer_gate(int capacity = 1);

    // Changes to the capacity take effect for the next entries.
    void set_capacity(int capacity);
    int capacity() const;
    // Waits for a turn: true once inside. False, without a turn, as soon as
    // give_up() holds (asked at each wake; call wake() after it changes).
    bool enter(const std::function<bool()>& give_up);
    void leave();
    void wake();
    int inside() const;
    int waiting() const;

private:
    // A turn that frees up is handed to the one in front, which finds it
    // already counted inside when it wakes: it need not win the lock against
    // the others first. Each waiter sleeps on a wake-up of its own, so a turn
    // wakes one thread only, and it sleeps without the lock.
    struct waiter
    {
        void sleep() { woken.sleep(); }
        void wake() { woken.post(); }

        thread_wakeup woken;
        bool granted = false; // under the gate's lock
    };
    using waiter_ptr = std::shared_ptr<waiter>;

    // The waiters given a turn, to be woken once the lock is released (a
    // woken thread then finds it free); held so that one leaving meanwhile
    // keeps its condition alive until it is signalled.
    std::vector<waiter_ptr> grant_locked();
    static void signal(const std::vector<waiter_ptr>& granted);

    mutable std::mutex mutex_;
    int capacity_;
    int inside_ = 0;
    std::deque<waiter_ptr> queue_;
};
