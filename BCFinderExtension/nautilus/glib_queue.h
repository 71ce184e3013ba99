#pragma once

#include "BCFinderExtension/TaskQueue.h"

#include <atomic>
#include <memory>

// The file manager's main loop (the default GLib main context) as the
// extension's main queue. Tasks still waiting when it goes are not run.
class GlibQueue : public TaskQueue
{
public:
    GlibQueue();
    ~GlibQueue() override;
    GlibQueue(const GlibQueue&) = delete;
    GlibQueue& operator=(const GlibQueue&) = delete;

    void asyncAfter(std::chrono::milliseconds delay, task work) override;

private:
    std::shared_ptr<std::atomic<bool>> alive_;
};
