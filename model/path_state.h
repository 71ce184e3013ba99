#pragma once

#include "model/FileStatus.h"
#include "model/LockType.h"

#include <string>
#include <unordered_map>

// One node of a task's badge-state tree. A node owns its whole subtree;
// copying copies it.
struct path_state
{
    FileStatus::FileStatus state = FileStatus::None;
    LockType::LockType lock_state = LockType::NoLock;
    // Keyed by one path component (NFC, no "/").
    std::unordered_map<std::string, path_state> children;
    // The current state and lock state are queued for the states cache.
    bool is_saved = false;
    // Finder was told about this node outside a state change.
    bool notified = false;
};
