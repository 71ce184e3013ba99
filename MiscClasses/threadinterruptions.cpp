/*
 * Keeps the pending stop requests in a list under one mutex, at most one per thread id. Other
 * threads add entries through interrupt_thread, and the worker takes its own out in should_i_stop,
 * which turns it into an exception. Nothing here wakes a blocked thread: a request takes effect at
 * the worker's next check.
 */
#include "MiscClasses/threadinterruptions.h"

#include "MiscClasses/singletoncreation.h"
#include "MiscClasses/tolvaneexception.h"

std::atomic<threadinterruptions*> threadinterruptions::me{nullptr};

threadinterruptions* threadinterruptions::get_instance()
{
    return singletoncreation::get_or_create(me, [] { return new threadinterruptions(); });
}

void threadinterruptions::dispose()
{
    singletoncreation::dispose(me);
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
            // Built before the erase, because the reason text lives in the list node that erase
            // destroys.
            const tolvaneexception stop(INTERRUPTION_TYPE, it->second, "");
            requests_.erase(it);
            throw stop;
        }
    }
}

// A request left over from finished work would otherwise stop the thread at its next check.
void threadinterruptions::clear_thread(const boost::thread::id& id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.remove_if(
        [&id](const std::pair<boost::thread::id, std::string>& request) { return request.first == id; });
}

bool threadinterruptions::has_request(const boost::thread::id& id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& request : requests_) {
        if (request.first == id)
            return true;
    }
    return false;
}
