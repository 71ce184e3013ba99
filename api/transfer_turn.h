#pragma once

// The pool's turn for the bytes of the transfer running on this thread, as
// its worker lends it to the platform calls it makes: a download takes it
// just before its bytes travel and gives it back the moment they are in, so
// the checks and records before and after overlap the next transfer's bytes.
#include <functional>

namespace transfer_turn {

// Lent to the calls made on this thread while it lives.
class lent
{
public:
    // `take` waits for the turn (false when the wait was given up).
    lent(std::function<bool()> take, std::function<void()> give_back);
    ~lent();
    lent(const lent&) = delete;
    lent& operator=(const lent&) = delete;

private:
    std::function<bool()> previous_take_;
    std::function<void()> previous_give_back_;
};

// Waits for the lent turn (once); true when granted or when none is lent.
bool take();
// Gives the lent turn back (once); nothing when none is lent.
void give_back();

} // namespace transfer_turn
