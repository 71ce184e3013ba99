#pragma once

// The platform side of the coordinator stall benchmark (the platform
// client's headers cannot share a file with the task registry's).

#include "engine/EventManager.h"

#include <memory>

class stall_platform
{
public:
    virtual ~stall_platform() = default;
    // Every answer of the platform waits this long from now on.
    virtual void set_delay_ms(int ms) = 0;
    virtual void add_file_event(unsigned long long target, unsigned long long parent) = 0;
    // One platform call (an account read), as a handler or a transfer makes.
    virtual void call() = 0;
    virtual std::shared_ptr<event_listener_control>
    listener(EventManager& manager, std::shared_ptr<connection_watch> connection) = 0;
};

std::unique_ptr<stall_platform> make_stall_platform();
