#include "model/ignore_list_service.h"

#include <mutex>

namespace {
std::mutex& slot_mutex()
{
    static std::mutex m;
    return m;
}
std::shared_ptr<ignore_list_service>& slot()
{
    static std::shared_ptr<ignore_list_service> current;
    return current;
}
} // namespace

void ignore_list_service::install(std::shared_ptr<ignore_list_service> implementation)
{
    std::lock_guard<std::mutex> lock(slot_mutex());
    slot() = std::move(implementation);
}

std::shared_ptr<ignore_list_service> ignore_list_service::current()
{
    std::lock_guard<std::mutex> lock(slot_mutex());
    return slot();
}
