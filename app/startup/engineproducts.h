#pragma once

#include "errors/error_services.h"

// The error registry's retries queue their events on the process's coordinator.
class coordinator_event_queue : public error_event_queue
{
public:
    void add_local_add_event(int task, const std::string& path) override;
    void add_remote_event(const RemoteEventEntity& event) override;
};
