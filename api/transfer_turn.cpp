/*
 * Keeps the two callbacks of a lent turn in thread-local slots. Creating a lent object fills them
 * and destroying it restores the earlier pair, so loans can nest.
 */
#include "api/transfer_turn.h"

#include <utility>

namespace {

thread_local std::function<bool()> taking;
thread_local std::function<void()> giving_back;

} // namespace

transfer_turn::lent::lent(std::function<bool()> take, std::function<void()> give_back)
    : previous_take_(std::exchange(taking, std::move(take))),
      previous_give_back_(std::exchange(giving_back, std::move(give_back)))
{
}

transfer_turn::lent::~lent()
{
    taking = std::move(previous_take_);
    giving_back = std::move(previous_give_back_);
}

bool transfer_turn::take()
{
    const std::function<bool()> wait = std::exchange(taking, nullptr);
    return !wait || wait();
}

void transfer_turn::give_back()
{
    // Once the turn is given back, a later take neither waits nor claims it again.
    taking = nullptr;
    if (const std::function<void()> end = std::exchange(giving_back, nullptr))
        end();
}
