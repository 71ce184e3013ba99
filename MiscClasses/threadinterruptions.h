#pragma once

// Cooperative stop of worker threads: one thread records a stop request for
// another thread's id; the worker checks at points of its choosing and the
// check throws tolvaneexception (type INTERRUPTION_TYPE) once per request.

#include <atomic>
#include <boost/thread/thread.hpp>
#include <list>
#include <mutex>
#include <string>
#include <utility>

class threadinterruptions
{
public:
    // Type code of the exception thrown by should_i_stop.
    static constexpr int INTERRUPTION_TYPE = 5;

    // Created on the first call; safe when several threads make that call.
    static threadinterruptions* get_instance();
    static void dispose();

    // Keeps the first reason when a request for id is already pending.
    void interrupt_thread(const boost::thread::id& id, const std::string& reason);
    // Throws, and forgets, the request pending for the calling thread.
    void should_i_stop();
    // Forgets any request pending for id (a worker starting or ending a transfer).
    void clear_thread(const boost::thread::id& id);
    bool has_request(const boost::thread::id& id);

    static std::atomic<threadinterruptions*> me;

private:
    threadinterruptions() = default;

    std::mutex mutex_;
    std::list<std::pair<boost::thread::id, std::string>> requests_;
};
