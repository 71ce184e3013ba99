#include "MiscClasses/cronmanager.h"

#include "MiscClasses/singletoncreation.h"

#include <boost/thread/thread.hpp>

std::atomic<cronmanager*> cronmanager::me{nullptr};

cronmanager* cronmanager::get_instance()
{
    return singletoncreation::get_or_create(me, [] { return new cronmanager(); });
}

void cronmanager::dispose()
{
    singletoncreation::dispose(me);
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
