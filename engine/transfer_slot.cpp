/*
 * Holds the two places where the start-up installs the pool's thread maker and the transfer
 * announcer, and builds slots through that maker.
 */
#include "engine/transfer_slot.h"

namespace transfer_pool {

serviceslot<pool_thread_maker>& pool_thread_maker_slot()
{
    static serviceslot<pool_thread_maker> slot;
    return slot;
}

std::unique_ptr<transfer_slot> make()
{
    // The local shared_ptr keeps the maker alive until make() returns.
    const std::shared_ptr<pool_thread_maker> maker = pool_thread_maker_slot().get();
    return maker ? maker->make() : nullptr;
}

serviceslot<transfer_announcer>& transfer_announcer_slot()
{
    static serviceslot<transfer_announcer> slot;
    return slot;
}

} // namespace transfer_pool
