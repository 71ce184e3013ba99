#pragma once

#include "MiscClasses/serviceslot.h"
#include "MiscClasses/syncjob.h"

#include <list>
#include <memory>
#include <string>

class FolderInfoCustom;
class raweventbase;

// The full synchronisation of a local folder tree with the remote tree of
// the same place, as the presync pipeline runs it, for the branch
// re-synchronisation of the folder caches. None is registered until the
// pipeline that provides it is started.
class branch_synchronizer
{
public:
    virtual ~branch_synchronizer() = default;

    // Compares the pair below base_path: appends the raw events it decides
    // to `events` (the caller's, like the events) and edits `local` (remote
    // ids on matched elements, placeholders for remote folders missing on
    // disk). `flag` is passed on unchanged.
    virtual void synchronize(syncmode::syncmode mode, brinx::override_mode::override_mode override, int task,
                             const std::string& base_path, bool flag, FolderInfoCustom* local,
                             FolderInfoCustom* remote, std::list<raweventbase*>* events) = 0;

    // Removes from both trees every element that one of the events still
    // creates. Either tree may be null.
    virtual void remove_elements_existing_in_events(const std::string& base_path, FolderInfoCustom* local,
                                                    FolderInfoCustom* remote,
                                                    const std::list<raweventbase*>& events) = 0;
};

// The seam's implementation, installed at start-up.
serviceslot<branch_synchronizer>& branch_synchronizer_slot();
