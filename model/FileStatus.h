#pragma once

namespace FileStatus {
// Badge state of a path, stored as its int value; 0 = not yet computed.
enum FileStatus : int
{
    NotComputed = 0,
    Ok = 1,
    Synchronizing = 2,
    None = 3,
    Offline = 4,
    Online = 5,
    Error = 6
};
} // namespace FileStatus
