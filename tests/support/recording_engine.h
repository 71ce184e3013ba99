#pragma once

#include "storage/engineservices.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Header only: used by test programs that link the storage library.
namespace ruvedtest {

// Engine double: records every call in order ("remote:<task>",
// "local:<task>", "syncchange:<task>") and reports posted events as queued.
class RecordingEngine : public engineservices
{
public:
    void removeRemoteEventInTask(int taskId) override { record("remote:", taskId); }
    void removeLocalEventInTask(int taskId) override { record("local:", taskId); }
    bool addSyncChangeEvent(int taskId) override
    {
        record("syncchange:", taskId);
        return true;
    }

    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // Task ids of the posted sync-change events, in order.
    std::vector<int> sync_change_tasks() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return sync_changes_;
    }

protected:
    void record(const char* kind, int taskId)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(kind + std::to_string(taskId));
        if (std::string(kind) == "syncchange:")
            sync_changes_.push_back(taskId);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<int> sync_changes_;
};

// Installs an engine double for the scope and removes it at the end.
template <typename Engine = RecordingEngine> class ScopedEngine
{
public:
    ScopedEngine() : engine_(std::make_shared<Engine>()) { engineservices_slot().install(engine_); }
    ~ScopedEngine() { engineservices_slot().install(nullptr); }
    ScopedEngine(const ScopedEngine&) = delete;
    ScopedEngine& operator=(const ScopedEngine&) = delete;
    Engine& operator*() const { return *engine_; }
    Engine* operator->() const { return engine_.get(); }

private:
    std::shared_ptr<Engine> engine_;
};

} // namespace ruvedtest
