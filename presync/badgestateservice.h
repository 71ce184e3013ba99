#pragma once

#include "MiscClasses/serviceslot.h"
#include "model/FileStatus.h"
#include "model/LockType.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

// The badge states as the raw-event queue sets them for the local changes it
// takes in. The path-state registry installs itself here; without one no
// badge changes.
class badgestateservice
{
public:
    using state_map = std::map<std::string, std::pair<FileStatus::FileStatus, LockType::LockType>>;

    virtual ~badgestateservice() = default;
    virtual void set_state(int task, const std::string& path, FileStatus::FileStatus state, bool notify) = 0;
    virtual void set_states(int task, const state_map& states, bool notify) = 0;
};

// The seam's implementation, installed at start-up.
serviceslot<badgestateservice>& badgestateservice_slot();
