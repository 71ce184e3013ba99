#pragma once

#include <condition_variable>
#include <cstdint>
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
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int capacity_;
    int inside_ = 0;
    std::uint64_t next_ticket_ = 0;
    std::deque<std::uint64_t> queue_;
};
