#pragma once

#include <functional>
#include <memory>

// The actions an announced error offers to the user interface. Copies share
// the callables, which live as long as any copy: the interface may keep one
// after the error is gone. Either may be null.
struct error_callback
{
    using action = std::shared_ptr<const std::function<void()>>;

    action retry;
    action hide;
};
