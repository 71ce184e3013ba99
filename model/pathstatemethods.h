#pragma once

#include "model/path_state.h"
#include "model/pathstatemap.h"

#include <list>
#include <string>

class FolderInfoCustom;
class raweventbase;

// Builds path-state trees and maps from folder trees and raw events; the
// caller hands them to the state manager.
class pathstatemethods
{
public:
    // Fills node (standing for folder) and its subtree with state; children
    // of node that the folder does not name keep theirs.
    static void generate_states(FolderInfoCustom* folder, FileStatus::FileStatus state, path_state& node);
    // The paths the events will transfer, each (Synchronizing, NoLock); the
    // caller owns the map.
    static pathstatemap* generate_states_from_events(std::list<raweventbase*>* events, FolderInfoCustom* root,
                                                     std::string const& base_directory);
};
