#pragma once

#include "model/FileStatus.h"
#include "model/LockType.h"

#include <boost/tuple/tuple.hpp>
#include <boost/unordered_map.hpp>
#include <string>

// Path states keyed by normalised path: (state, lock state).
using pathstatemap =
    boost::unordered_map<std::string, boost::tuple<FileStatus::FileStatus, LockType::LockType>>;
