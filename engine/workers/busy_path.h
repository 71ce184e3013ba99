#pragma once

#include "model/internal_locks.h"

#include <string>

// Holds a path in the busy-path registry for the life of a transfer, so that
// every exit (exceptions included) releases it.
class busy_path
{
public:
    busy_path(std::string path, internal_locks::lock_reason reason);
    ~busy_path();
    busy_path(const busy_path&) = delete;
    busy_path& operator=(const busy_path&) = delete;

    bool held() const { return held_; }
    // For a callee that releases the path itself on every exit.
    void hand_over() { held_ = false; }

private:
    std::string path_;
    bool held_;
};
