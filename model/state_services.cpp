#include "model/state_services.h"

#include <mutex>

namespace {

std::mutex& slots_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<path_state_store>& store_slot()
{
    static std::shared_ptr<path_state_store> store;
    return store;
}

explorer_refresher::maker& maker_slot()
{
    static explorer_refresher::maker make;
    return make;
}

class silent_refresher : public explorer_refresher
{
public:
    void notify_os_of_changes(std::string const&) override {}
    void notify_os_of_changes() override {}
    void dispose() override {}
};

} // namespace

void path_state_store::install(std::shared_ptr<path_state_store> store)
{
    std::lock_guard<std::mutex> lock(slots_mutex());
    store_slot() = std::move(store);
}

std::shared_ptr<path_state_store> path_state_store::current()
{
    std::lock_guard<std::mutex> lock(slots_mutex());
    return store_slot();
}

void explorer_refresher::install_maker(maker make)
{
    std::lock_guard<std::mutex> lock(slots_mutex());
    maker_slot() = std::move(make);
}

bool explorer_refresher::installed()
{
    std::lock_guard<std::mutex> lock(slots_mutex());
    return static_cast<bool>(maker_slot());
}

std::unique_ptr<explorer_refresher> explorer_refresher::make()
{
    maker make;
    {
        std::lock_guard<std::mutex> lock(slots_mutex());
        make = maker_slot();
    }
    std::unique_ptr<explorer_refresher> made = make ? make() : nullptr;
    if (!made)
        made = std::make_unique<silent_refresher>();
    return made;
}
