#pragma once

#include "MiscClasses/serviceslot.h"

#include <functional>
#include <memory>

// The first-run setup window, as the start of the windows opens it. The
// start-up installs the program's; without one the setup cannot be shown.
class setupwindow
{
public:
    virtual ~setupwindow() = default;
    // Shows the setup; `finished` runs once the first task has been saved.
    virtual void open(std::function<void()> finished) = 0;
};

// The seam's implementation, installed at start-up.
serviceslot<setupwindow>& setupwindow_slot();
