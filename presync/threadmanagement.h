#pragma once

#include <atomic>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class eventshandler;
class eventssorter;

// Owner of the pipeline's queue-consuming threads: the handler threads and
// the sorter thread. A stop interrupts the threads at their next pause and
// joins them; nothing is joined while a mutex of this class is held.
class threadmanagement
{
public:
    static threadmanagement* get_instance();
    // Stops and joins every thread first.
    static void dispose();

    threadmanagement(const threadmanagement&) = delete;
    threadmanagement& operator=(const threadmanagement&) = delete;

    void set_threads_number(std::uint32_t n);
    void start_events_handlers();
    void stop_events_handlers();
    bool events_handlers_started();
    // The ids of the running handler threads.
    std::vector<boost::thread::id> handler_thread_ids();
    void start_events_sorter();
    void stop_events_sorter();
    bool events_sorter_started();

private:
    threadmanagement() = default;
    ~threadmanagement();

    using handler_thread = std::pair<std::unique_ptr<eventshandler>, std::unique_ptr<boost::thread>>;
    using sorter_thread = std::pair<std::unique_ptr<eventssorter>, std::unique_ptr<boost::thread>>;

    static std::atomic<threadmanagement*> me;

    std::mutex handlers_mutex;
    std::vector<handler_thread> handlers;
    std::uint32_t threads_number = 2;
    bool handlers_started = false;
    std::mutex sorter_mutex;
    sorter_thread sorter;
    bool sorter_started = false;
};
