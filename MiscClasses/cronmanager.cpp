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
    stop_cron_thread();
}

bool cronmanager::start_cron_thread()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_)
        return false;
    started_ = true;
    thread_ = std::make_unique<cronthread>();
    cronthread* const worker = thread_.get();
    runner_ = std::make_unique<boost::thread>([worker] { worker->start_working(); });
    return true;
}

void cronmanager::stop_cron_thread()
{
    std::unique_ptr<boost::thread> runner;
    std::unique_ptr<cronthread> worker;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        runner = std::move(runner_);
        worker = std::move(thread_);
    }
    if (!runner)
        return;
    worker->request_stop();
    // A task may still be running; its end is waited for before the tasks go.
    runner->join();
}

void cronmanager::add_task(crontask* task)
{
    std::unique_ptr<crontask> refused;
    {
        // Under the lock: the thread and its task list cannot go meanwhile.
        std::lock_guard<std::mutex> lock(mutex_);
        if (thread_)
            thread_->add_task(task);
        else if (started_)
            refused.reset(task);
    }
}
