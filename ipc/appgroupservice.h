#pragma once

#include "MiscClasses/serviceslot.h"
#include "MiscClasses/syncjob.h"

#include <memory>
#include <vector>

// The app-group server as the start-up sees it: started with the tasks once
// the local command server runs, stopped (its monitor joined) at exit.
class appgroupservice
{
public:
    virtual ~appgroupservice() = default;
    virtual void start(const std::vector<syncjob>& tasks) = 0;
    virtual void stop() = 0;
};

// The seam's implementation, installed at start-up.
serviceslot<appgroupservice>& appgroupservice_slot();
