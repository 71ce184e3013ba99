#pragma once

#include "app/startup/InitThread.h"
#include "app/startup/runstatus.h"

#include <atomic>
#include <memory>

// Owns what the program entry starts behind the GUI shell: the start-up
// thread, and the stop of every thread started from it at exit.
class startupruntime
{
public:
    // Installs the GUI shell and the local servers unless others are installed.
    startupruntime();
    ~startupruntime();
    startupruntime(const startupruntime&) = delete;
    startupruntime& operator=(const startupruntime&) = delete;

    // What the legacy controller does on the first connection state other
    // than "never connected": starts the start-up thread once.
    void start_main();
    InitThread* thread() const { return thread_.get(); }
    // Asks every waiting step to end, stops and joins the start-up thread and
    // every thread started from it.
    void stop();

    // "status.txt" in the base folder.
    static std::string status_path();

private:
    enum class phase
    {
        starting,
        started,
        failed
    };

    std::unique_ptr<InitThread> thread_;
    std::atomic<phase> phase_{phase::starting};
    std::shared_ptr<run_status_file> status_;
    bool stopped_ = false;
};
