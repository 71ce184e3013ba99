#include "MiscClasses/threadinterruptions.h"

#include "MiscClasses/tolvaneexception.h"

std::atomic<threadinterruptions*> threadinterruptions::me{nullptr};

namespace {
std::mutex& creation_mutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

threadinterruptions* threadinterruptions::get_instance()
{
    threadinterruptions* instance = me.load(std::memory_order_acquire);
    if (instance != nullptr)
        return instance;
    std::lock_guard<std::mutex> lock(creation_mutex());
    instance = me.load(std::memory_order_relaxed);
    if (instance == nullptr) {
        instance = new threadinterruptions(); // owned by me, freed by dispose()
        me.store(instance, std::memory_order_release);
    }
    return instance;
}

void threadinterruptions::dispose()
{
    std::lock_guard<std::mutex> lock(creation_mutex());
    delete me.exchange(nullptr);
}

void threadinterruptions::interrupt_thread(const boost::thread::id& id, const std::string& reason)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& request : requests_) {
        if (request.first == id)
            return;
    }
    requests_.emplace_back(id, reason);
}

void threadinterruptions::should_i_stop()
{
    const boost::thread::id self = boost::this_thread::get_id();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = requests_.begin(); it != requests_.end(); ++it) {
        if (it->first == self) {
            const tolvaneexception stop(INTERRUPTION_TYPE, it->second, "");
            requests_.erase(it);
            throw stop;
        }
    }
}
