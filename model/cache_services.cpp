#include "model/cache_services.h"

#include <mutex>

namespace {

std::mutex& slots_mutex()
{
    static std::mutex mutex;
    return mutex;
}

template <typename T> std::shared_ptr<T>& slot()
{
    static std::shared_ptr<T> value;
    return value;
}

template <typename T> void put(std::shared_ptr<T> implementation)
{
    std::lock_guard<std::mutex> lock(slots_mutex());
    slot<T>() = std::move(implementation);
}

template <typename T> std::shared_ptr<T> get()
{
    std::lock_guard<std::mutex> lock(slots_mutex());
    return slot<T>();
}

} // namespace

void folders_cache_store::install(std::shared_ptr<folders_cache_store> implementation)
{
    put(std::move(implementation));
}

std::shared_ptr<folders_cache_store> folders_cache_store::current()
{
    return get<folders_cache_store>();
}

void cache_engine_service::install(std::shared_ptr<cache_engine_service> implementation)
{
    put(std::move(implementation));
}

std::shared_ptr<cache_engine_service> cache_engine_service::current()
{
    return get<cache_engine_service>();
}
