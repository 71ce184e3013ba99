#include "MiscClasses/msgdispatch.h"

#include <string>

std::atomic<msgdispatch*> msgdispatch::me{nullptr};

namespace {
std::mutex& creation_mutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

msgdispatch* msgdispatch::get_instance()
{
    msgdispatch* instance = me.load(std::memory_order_acquire);
    if (instance != nullptr)
        return instance;
    std::lock_guard<std::mutex> lock(creation_mutex());
    instance = me.load(std::memory_order_relaxed);
    if (instance == nullptr) {
        instance = new msgdispatch(); // owned by me, freed by dispose()
        me.store(instance, std::memory_order_release);
    }
    return instance;
}

void msgdispatch::dispose()
{
    std::lock_guard<std::mutex> lock(creation_mutex());
    delete me.exchange(nullptr);
}
