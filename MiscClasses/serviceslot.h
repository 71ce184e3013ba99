#pragma once

#include <memory>
#include <mutex>

// A seam: holds the implementation a higher layer installs (at start-up,
// app/startup/startupseams.cpp) for a narrow interface a lower layer
// declares. Readers get shared ownership, so an implementation replaced
// meanwhile stays alive until its callers are done.
template <typename Interface> class serviceslot
{
public:
    void install(std::shared_ptr<Interface> implementation)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        current_ = std::move(implementation);
    }
    std::shared_ptr<Interface> get() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return current_;
    }
    bool installed() const { return get() != nullptr; }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<Interface> current_;
};
