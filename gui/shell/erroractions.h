#pragma once

#include "errors/error_callback.h"

#include <map>
#include <mutex>
#include <vector>

class GuiUpdater;

// The retry and hide actions of the errors the registry announced and has
// not withdrawn, by error id: what the errors view and the tray act through.
class erroractions
{
public:
    static erroractions* instance();

    // Follows the updater's error signals (on its thread).
    void follow(GuiUpdater* updater);
    void added(unsigned int id, const error_callback& callbacks);
    void removed(unsigned int id);

    std::vector<unsigned int> ids() const;
    // Runs the action of that error; false when it has none or is gone.
    bool retry(unsigned int id);
    bool hide(unsigned int id);

private:
    bool run(unsigned int id, error_callback::action error_callback::*which);

    mutable std::mutex mutex_;
    std::map<unsigned int, error_callback> actions_;
};
