#pragma once

#include "MiscClasses/syncjob.h"

#include <list>
#include <string>

class FolderInfoCustom;
class raweventbase;
class rawlocalevent;
class rawremoteevent;

// The first-sync merge of a resuming task: its local changes and the
// platform's events become one list, the task's override mode deciding when
// a local and a remote change meet at one path.
class presync
{
public:
    presync() = default;

    // Both input lists are emptied: every event moves to the result (owned
    // by the caller, like the list) or is deleted. Local events whose paths
    // differ only in Unicode composition are twins, never one path: none of
    // them is merged with a remote event.
    static std::list<raweventbase*>* merge_events(std::list<rawlocalevent*>* local_events,
                                                  std::list<rawremoteevent*>* remote_events,
                                                  FolderInfoCustom* remote_root,
                                                  const std::string& local_base,
                                                  brinx::override_mode::override_mode mode);
};
