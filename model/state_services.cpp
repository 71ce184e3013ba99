/*
 * Holds the two process-wide slots through which other layers plug in the states cache and the
 * file-manager refresher, each created on first use.
 */
#include "model/state_services.h"

namespace {

class silent_refresher : public explorer_refresher
{
public:
    void notify_os_of_changes(std::string const&) override {}
    void notify_os_of_changes() override {}
    void dispose() override {}
};

} // namespace

serviceslot<path_state_store>& path_state_store_slot()
{
    static serviceslot<path_state_store> slot;
    return slot;
}

serviceslot<const explorer_refresher::maker>& explorer_refresher::maker_slot()
{
    static serviceslot<const maker> slot;
    return slot;
}

std::unique_ptr<explorer_refresher> explorer_refresher::make()
{
    const std::shared_ptr<const maker> make = maker_slot().get();
    // An empty slot, an empty function and a maker that returns null all end in the silent
    // refresher, so the result is never null.
    std::unique_ptr<explorer_refresher> made = make && *make ? (*make)() : nullptr;
    if (!made)
        made = std::make_unique<silent_refresher>();
    return made;
}
