#pragma once

#include "model/FileStatus.h"

#include <boost/tuple/tuple.hpp>
#include <boost/unordered_map.hpp>
#include <string>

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

// Pending path states keyed by normalised path: (state, lock state).
using pathstatemap =
    boost::unordered_map<std::string, boost::tuple<FileStatus::FileStatus, LockType::LockType>>;
