#pragma once

// The fake platform's event stream for tests that also need the task
// registry (whose headers cannot share a file with the platform client's).

#include "engine/EventManager.h"

#include <memory>
#include <string>

namespace enginetest {

class FakeStream
{
public:
    virtual ~FakeStream() = default;
    // Appends a file creation to the platform's event log.
    virtual void add_file_event(unsigned long long target, unsigned long long parent) = 0;
    // A listener loop that long-polls the fake and hands to the coordinator's intake.
    virtual std::shared_ptr<event_listener_control> listener(EventManager& manager,
                                                             std::shared_ptr<connection_watch> connection,
                                                             std::shared_ptr<engine_scheduler> scheduler) = 0;
    virtual std::size_t polls() const = 0;
};

std::unique_ptr<FakeStream> make_fake_stream();

} // namespace enginetest
