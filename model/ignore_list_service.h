#pragma once

#include "MiscClasses/serviceslot.h"

#include <cstdint>
#include <memory>
#include <string>

// Lets the tree model tell the event queue about local changes it is about
// to cause itself (a file moved on disk for a remote move), so that they are
// not sent back to the platform. The event layer registers its
// implementation at start-up; without one nothing is recorded and the calls
// do nothing.
class ignore_list_service
{
public:
    enum class change
    {
        creation,
        deletion
    };

    virtual ~ignore_list_service() = default;

    // Swallows the next local change of that kind at the path. The ticket
    // takes the entry back; 0 when nothing was recorded.
    virtual std::uint64_t add_ignore(int task, const std::string& path, change kind) = 0;
    // Takes an entry back (the move it was made for failed). An entry
    // already used or expired is not there any more: nothing happens.
    virtual void remove_ignore(std::uint64_t ticket) = 0;
};

// The seam's implementation, installed at start-up.
serviceslot<ignore_list_service>& ignore_list_service_slot();
