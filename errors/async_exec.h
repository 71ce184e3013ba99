#pragma once

#include "MiscClasses/logger.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// One job on a thread of its own, fire and forget: the object owns itself
// and is gone once the job (and its completion, when set) has run.
template <typename T> class async_object;

template <> class async_object<void>
{
public:
    // Starts the thread (detached) at once.
    static void start(std::function<void()> work)
    {
        std::unique_ptr<async_object> object(new async_object(std::move(work)));
        std::thread([job = std::move(object)]() mutable { job->fake_method(); }).detach();
    }

    std::function<void()> work;
    std::function<void()> done;
    bool has_done = false;

private:
    explicit async_object(std::function<void()> job) : work(std::move(job)) {}

    // A job that throws ends its own thread only, not the process.
    void fake_method()
    {
        try {
            work();
            if (has_done)
                done();
        } catch (const std::exception& e) {
            logger::error_log(std::string("[ERROR] tache de fond interrompue : ") + e.what());
        } catch (...) {
            logger::error_log("[ERROR] tache de fond interrompue");
        }
    }
};

template <typename T> struct async_exec;

template <> struct async_exec<void>
{
    // Returns at once; nothing comes back to the caller.
    static void run(std::function<void()> work) { async_object<void>::start(std::move(work)); }
};
