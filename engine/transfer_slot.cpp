#include "engine/transfer_slot.h"

#include "model/valueslot.h"

namespace transfer_pool {
namespace {

valueslot<factory>& factorySlot()
{
    static valueslot<factory> installed;
    return installed;
}

valueslot<announcements>& announcementsSlot()
{
    static valueslot<announcements> installed;
    return installed;
}

} // namespace

void install(factory make)
{
    factorySlot().set(std::move(make));
}

bool installed()
{
    return static_cast<bool>(factorySlot().get());
}

std::unique_ptr<transfer_slot> make()
{
    const factory chosen = factorySlot().get();
    return chosen ? chosen() : nullptr;
}

void install_announcements(announcements calls)
{
    announcementsSlot().set(std::move(calls));
}

bool announcements_installed()
{
    return static_cast<bool>(announcementsSlot().get().start_download);
}

announcements current_announcements()
{
    return announcementsSlot().get();
}

} // namespace transfer_pool
