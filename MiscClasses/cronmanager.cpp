#include "MiscClasses/cronmanager.h"

#include <boost/thread/thread.hpp>

std::atomic<cronmanager*> cronmanager::me{nullptr};

namespace {
std::mutex& creation_mutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

cronmanager* cronmanager::get_instance()
{
    cronmanager* instance = me.load(std::memory_order_acquire);
    if (instance != nullptr)
        return instance;
    std::lock_guard<std::mutex> lock(creation_mutex());
    instance = me.load(std::memory_order_relaxed);
    if (instance == nullptr) {
        instance = new cronmanager(); // owned by me, freed by dispose()
        me.store(instance, std::memory_order_release);
    }
    return instance;
}

void cronmanager::dispose()
{
    std::lock_guard<std::mutex> lock(creation_mutex());
    delete me.exchange(nullptr);
}

bool cronmanager::start_cron_thread()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_ != nullptr)
        return false;
    thread_ = new cronthread(); // deliberately never freed: the loop never ends
    cronthread* const worker = thread_;
    boost::thread([worker] { worker->start_working(); }).detach();
    return true;
}

void cronmanager::add_task(crontask* task)
{
    cronthread* worker;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        worker = thread_;
    }
    if (worker != nullptr)
        worker->add_task(task);
}
