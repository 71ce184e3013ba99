/*
 * Runs one events poller on its own thread and passes task changes and status queries on to it.
 * One mutex guards the poller, its thread and the started flag together, so they change as a unit.
 * Stopping takes them out under that mutex but joins outside it, which keeps other callers from
 * blocking during the wait.
 */
#include "presync/pollermanager.h"

#include "MiscClasses/singletoncreation.h"

std::atomic<pollermanager*> pollermanager::me{nullptr};

pollermanager* pollermanager::get_instance()
{
    return singletoncreation::get_or_create(me, [] { return new pollermanager(); });
}

void pollermanager::dispose()
{
    pollermanager* manager = nullptr;
    {
        std::lock_guard<std::mutex> lock(singletoncreation::creation_mutex<pollermanager>());
        // Once the pointer is cleared, get_instance may create a new manager while the old one is
        // still joining its thread. If none was ever created, the delete below does nothing.
        manager = me.exchange(nullptr);
    }
    // Outside the creation lock: the join may wait for a fetch in flight.
    delete manager;
}

pollermanager::~pollermanager()
{
    stop_poller();
}

bool pollermanager::start_poller(const apifunctions& api, std::uint64_t& last_event_id,
                                 std::vector<syncjob>& tasks)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (poller)
        return false;
    poller = std::make_unique<eventspolling>(api, last_event_id, tasks);
    eventspolling* body = poller.get();
    // The raw pointer stays valid because stop_poller joins the thread before the poller is
    // destroyed.
    thread = std::make_unique<boost::thread>([body] { body->start_working(); });
    started = true;
    return true;
}

void pollermanager::add_new_task(const syncjob& job, const std::uint64_t& start_event_id)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (poller)
        poller->add_new_task(job, start_event_id);
}

void pollermanager::remove_task(const std::string& local_folder)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (poller)
        poller->remove_task(local_folder);
}

pollerstatus::pollerstatus pollermanager::get_poller_status()
{
    std::lock_guard<std::mutex> lock(mutex);
    return poller ? poller->get_status() : pollerstatus::stopped;
}

bool pollermanager::poller_started()
{
    std::lock_guard<std::mutex> lock(mutex);
    return started;
}

void pollermanager::stop_poller()
{
    std::unique_ptr<eventspolling> ending;
    std::unique_ptr<boost::thread> ending_thread;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ending = std::move(poller);
        ending_thread = std::move(thread);
        started = false;
    }
    if (ending_thread) {
        ending_thread->interrupt();
        ending_thread->join();
    }
}
