/*
 * Runs the handler threads and the sorter thread behind one shared instance. Each thread is stored
 * beside the object whose start_working it executes, so that object outlives the thread's body.
 * Handlers and sorter have a mutex each, guarding the stored pairs and the started flag. A start
 * first performs the matching stop; a stop moves the pairs out under the lock, then interrupts and
 * joins with the lock released.
 */
#include "presync/threadmanagement.h"

#include "MiscClasses/singletoncreation.h"
#include "presync/eventshandler.h"
#include "presync/eventssorter.h"

std::atomic<threadmanagement*> threadmanagement::me{nullptr};

threadmanagement* threadmanagement::get_instance()
{
    return singletoncreation::get_or_create(me, [] { return new threadmanagement(); });
}

void threadmanagement::dispose()
{
    threadmanagement* instance = me.load();
    if (instance == nullptr)
        return;
    // The threads ask the instance for its flag: they end before it goes.
    instance->stop_events_sorter();
    instance->stop_events_handlers();
    {
        std::lock_guard<std::mutex> lock(singletoncreation::creation_mutex<threadmanagement>());
        me.store(nullptr);
    }
    delete instance;
}

threadmanagement::~threadmanagement() = default;

void threadmanagement::set_threads_number(std::uint32_t n)
{
    std::lock_guard<std::mutex> lock(handlers_mutex);
    // Only stored here: running handlers stay as they are until the next start_events_handlers
    // reads the number.
    threads_number = n;
}

void threadmanagement::start_events_handlers()
{
    // Must come before the lock below, because the stop takes the same non-recursive mutex. With a
    // number of 0, the call therefore amounts to a plain stop.
    stop_events_handlers();
    std::lock_guard<std::mutex> lock(handlers_mutex);
    if (threads_number == 0)
        return;
    handlers.reserve(threads_number);
    for (std::uint32_t i = 0; i < threads_number; ++i) {
        auto handler = std::make_unique<eventshandler>();
        // The raw pointer stays valid when the unique_ptr moves into the vector: the owner moves,
        // the object does not.
        eventshandler* body = handler.get();
        auto thread = std::make_unique<boost::thread>([body] { body->start_working(); });
        handlers.emplace_back(std::move(handler), std::move(thread));
    }
    handlers_started = true;
}

void threadmanagement::stop_events_handlers()
{
    std::vector<handler_thread> ending;
    {
        std::lock_guard<std::mutex> lock(handlers_mutex);
        ending.swap(handlers);
        handlers_started = false;
    }
    // Outside the mutex: a handler still in its start-up wait reads the flag.
    for (handler_thread& entry : ending)
        entry.second->interrupt();
    // Joined only after every handler has been interrupted, so they wind down side by side and not
    // one after the other.
    for (handler_thread& entry : ending)
        entry.second->join();
}

bool threadmanagement::events_handlers_started()
{
    std::lock_guard<std::mutex> lock(handlers_mutex);
    // Tells that a start was made and not yet stopped; a thread whose body returned by itself does
    // not clear it.
    return handlers_started;
}

std::vector<boost::thread::id> threadmanagement::handler_thread_ids()
{
    std::lock_guard<std::mutex> lock(handlers_mutex);
    std::vector<boost::thread::id> ids;
    for (const handler_thread& entry : handlers)
        ids.push_back(entry.second->get_id());
    return ids;
}

void threadmanagement::start_events_sorter()
{
    stop_events_sorter();
    std::lock_guard<std::mutex> lock(sorter_mutex);
    sorter.first = std::make_unique<eventssorter>(false);
    eventssorter* body = sorter.first.get();
    sorter.second = std::make_unique<boost::thread>([body] { body->start_working(); });
    sorter_started = true;
}

void threadmanagement::stop_events_sorter()
{
    sorter_thread ending;
    {
        std::lock_guard<std::mutex> lock(sorter_mutex);
        ending.swap(sorter);
        sorter_started = false;
    }
    // Null when no sorter was started or an earlier stop already took it.
    if (ending.second) {
        ending.second->interrupt();
        ending.second->join();
    }
}

bool threadmanagement::events_sorter_started()
{
    std::lock_guard<std::mutex> lock(sorter_mutex);
    return sorter_started;
}
