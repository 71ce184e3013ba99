#pragma once

#include "MiscClasses/serviceslot.h"

#include <memory>
#include <stdexcept>
#include <string>

// Services of the tree model that the configuration manager uses when a task
// goes away or the helper is switched: folder rights and the helper tool.
// Registered by their subsystem at start-up; without one the calls do nothing.
class taskfolderservices
{
public:
    // Thrown by clean_folders_rights when a rights change fails.
    class rights_change_exception : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    virtual ~taskfolderservices() = default;
    virtual void clean_folders_rights(std::string const& folder) = 0;
    virtual bool load_helper() = 0;
    virtual bool unload_helper() = 0;
};

// The seam's implementation, installed at start-up.
serviceslot<taskfolderservices>& taskfolderservices_slot();
