#pragma once

// Error kinds the executor records on a remote event; the coordinator's
// retry rules read some of them (EventManager::CONNECTION_ERROR,
// PROXY_BUSY_ERROR).
namespace event_error {
enum : int
{
    NoTask = 1,
    Missing = 2,
    NoRight = 3,
    CaseClash = 5,
    ParentMissing = 6,
    OutOfScope = 7,
    Gone = 8,
    CacheFailure = 18,
    LockKept = 20,
    CacheCorrupted = 24,
    StillOnDisk = 25,
    RemoteCacheFailure = 26,
    NoConnection = 28,
    Unfinished = 31
};
} // namespace event_error
