#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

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
    // Each waiter sleeps on its own condition: a turn wakes the one in front,
    // not every slot waiting behind it.
    struct waiter
    {
        std::condition_variable turn;
    };

    void wake_front_locked();

    mutable std::mutex mutex_;
    int capacity_;
    int inside_ = 0;
    std::deque<waiter*> queue_;
};
