/*
 * Turns the tree model's announcements of expected local changes into ignore events in the
 * raw-event queue. Each carries a ticket, which the caller keeps to withdraw the entry later.
 */
#include "presync/ignorelistbridge.h"

#include "presync/raweventsmanager.h"

#include <memory>

std::uint64_t ignorelistbridge::add_ignore(int task, const std::string& path, change kind)
{
    const int type =
        kind == change::creation ? raweventtype::ignore_created_local : raweventtype::ignore_deleted_local;
    auto entry = std::make_unique<rawlocalevent>(path, type, task);
    // The first ticket is 1, which leaves 0 free to mean no entry in remove_ignore.
    const std::uint64_t ticket = next_ticket_.fetch_add(1);
    entry->get_infos()->set(raweventsmanager::IGNORE_TICKET_KEY, ticket);
    raweventsmanager::get_instance()->add_ignore_event(entry.release()); // the queue owns it now
    return ticket;
}

void ignorelistbridge::remove_ignore(std::uint64_t ticket)
{
    if (ticket != 0)
        raweventsmanager::get_instance()->remove_ignore_ticket(ticket);
}

void ignorelistbridge::install_for_model()
{
    ignore_list_service_slot().install(std::make_shared<ignorelistbridge>());
}
