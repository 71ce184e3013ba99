#pragma once

#include <memory>

// What the storage layer asks of the event engine. The engine registers its
// implementation at start-up; until then the calls do nothing.
class engineservices
{
public:
    virtual ~engineservices() = default;
    // Drops the queued remote events of the task from the engine's lists.
    virtual void removeRemoteEventInTask(int taskId) = 0;
    // Drops the queued local events of the task.
    virtual void removeLocalEventInTask(int taskId) = 0;

    static void install(std::shared_ptr<engineservices> implementation);
    static std::shared_ptr<engineservices> current();
};
