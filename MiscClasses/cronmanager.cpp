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

cronmanager::~cronmanager()
{
    // A thread not stopped by then runs on until the process ends.
    if (runner_ && runner_->joinable())
        runner_->detach();
}

bool cronmanager::start_cron_thread()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_ != nullptr)
        return false;
    thread_ = new cronthread(); // deliberately never freed: the loop never ends
    cronthread* const worker = thread_;
    runner_ = std::make_unique<boost::thread>([worker] { worker->start_working(); });
    return true;
}

void cronmanager::stop_cron_thread()
{
    std::unique_ptr<boost::thread> runner;
    cronthread* worker;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        runner = std::move(runner_);
        worker = thread_;
    }
    if (!runner)
        return;
    worker->request_stop();
    runner->join();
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
