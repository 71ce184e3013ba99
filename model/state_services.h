#pragma once

#include "MiscClasses/serviceslot.h"
#include "model/pathstatemap.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

// What the path states need of the layers above this one: the states cache
// (storage registers it) and the file-manager refresher (ipc registers a
// maker of its client). Until they are registered writes fail and are kept,
// and nothing is announced.
class path_state_store
{
public:
    virtual ~path_state_store() = default;
    virtual bool add_states(pathstatemap const& states) = 0;
    virtual bool delete_states(pathstatemap const& states) = 0;
    virtual bool add_sync_dir(std::string const& directory) = 0;
    virtual bool delete_sync_dir(std::string const& directory) = 0;
    // The local folder cache of the task holds a file at this absolute path.
    virtual bool local_file_cached(QString const& path, int task) = 0;
};

// The seam's implementation, installed at start-up.
serviceslot<path_state_store>& path_state_store_slot();

class explorer_refresher
{
public:
    virtual ~explorer_refresher() = default;
    // Both return at once; the refresher sends on its own thread.
    virtual void notify_os_of_changes(std::string const& path) = 0;
    virtual void notify_os_of_changes() = 0;
    // Sends what is queued and stops the sender.
    virtual void dispose() = 0;

    using maker = std::function<std::unique_ptr<explorer_refresher>()>;
    // The start-up installs the file manager's; tests install their own.
    static serviceslot<const maker>& maker_slot();
    // A new refresher from the installed maker; one that tells nobody
    // when none is installed.
    static std::unique_ptr<explorer_refresher> make();
};
