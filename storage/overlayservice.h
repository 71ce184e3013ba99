#pragma once

#include "MiscClasses/serviceslot.h"

#include <memory>
#include <string>

// The overlay helper service as the configuration manager reaches it when a
// task goes away. The local IPC layer registers its client at start-up;
// without one nothing is sent.
class overlayservice
{
public:
    virtual ~overlayservice() = default;
    // Tells the service to forget the sync folder; no result is looked at.
    virtual void remove_folder(std::string const& folder) = 0;
};

// The seam's implementation, installed at start-up.
serviceslot<overlayservice>& overlayservice_slot();
