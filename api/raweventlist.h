#pragma once

#include "model/rawevents.h"

#include <memory>
#include <vector>

// Owner of a first-generation event list as the event reader hands it out:
// frees every raw event, then the vector.
struct RawEventListDeleter
{
    void operator()(std::vector<rawremoteevent*>* events) const
    {
        if (!events)
            return;
        for (rawremoteevent* event : *events)
            delete event;
        delete events;
    }
};
using RawEventList = std::unique_ptr<std::vector<rawremoteevent*>, RawEventListDeleter>;
