/*
 * Sorts and frees the steps that describe a new file, reading each action's position through its
 * kind.
 */
#include "transfer/blockactions.h"

std::uint64_t actionsorter::position_of(const blockactionbase* action)
{
    switch (action->get_type()) {
    case blockactionbase::ADD:
        return static_cast<const baaddblock*>(action)->position;
    case blockactionbase::COPY_MASTER:
        return static_cast<const bacopymasterblock*>(action)->position;
    default:
        return static_cast<const bacopysubblock*>(action)->position;
    }
}

bool actionsorter::action_sorter(const blockactionbase* a, const blockactionbase* b)
{
    // Null sorts before any action and two nulls are equal, which keeps the strict ordering that
    // std::sort needs.
    if (!a || !b)
        return !a && b;
    const bool a_add = a->get_type() == blockactionbase::ADD;
    const bool b_add = b->get_type() == blockactionbase::ADD;
    // Kind outranks position: a copy at 900 precedes an add at 100.
    if (a_add != b_add)
        return !a_add;
    return position_of(a) < position_of(b);
}

void free_action_list(blockactionlist* actions)
{
    if (!actions)
        return;
    for (blockactionbase* action : *actions)
        delete action;
    delete actions;
}
