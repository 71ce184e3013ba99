#pragma once

namespace LockType {
// Lock state of a path, stored as its int value; 0 means unset.
enum LockType : int
{
    Unset = 0,
    NoLock = 1,
    LockedByMe = 2,
    LockedBySomeoneElse = 3
};
} // namespace LockType
