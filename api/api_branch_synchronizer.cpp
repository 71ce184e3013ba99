/*
 * Forwards the removal of elements covered by the events to businessmethods, passing the base
 * path, both trees and the event list on unchanged, with no state kept here.
 */
#include "api/api_branch_synchronizer.h"

#include "api/businessmethods.h"

void api_branch_synchronizer::remove_elements_existing_in_events(const std::string& base_path,
                                                                 FolderInfoCustom* local,
                                                                 FolderInfoCustom* remote,
                                                                 const std::list<raweventbase*>& events)
{
    businessmethods::remove_elements_existing_in_events(base_path, local, remote, events);
}
