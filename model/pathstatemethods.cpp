/*
 * Turns folder trees and raw events into path states, without reaching for a state manager itself.
 * One function stamps a single state on nodes that mirror a folder tree, the other maps the path
 * of each creation event it can resolve to a synchronizing entry.
 */
#include "model/pathstatemethods.h"

#include "MiscClasses/genericfilesystem.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/foldersmanip.h"
#include "model/rawevents.h"

void pathstatemethods::generate_states(FolderInfoCustom* folder, FileStatus::FileStatus state,
                                       path_state& node)
{
    if (!folder)
        return;
    node.state = state;
    // Indexing creates a missing child, while one already there keeps its lock state and flags.
    for (const FileInfoCustom* file : folder->files)
        node.children[file->name].state = state;
    for (FolderInfoCustom* sub : folder->folders)
        generate_states(sub, state, node.children[sub->name]);
}

pathstatemap* pathstatemethods::generate_states_from_events(std::list<raweventbase*>* events,
                                                            FolderInfoCustom* root,
                                                            std::string const& base_directory)
{
    // Allocated before the check, so a null event list gives the caller an empty map to delete,
    // not null.
    auto* states = new pathstatemap();
    if (!events)
        return states;
    const auto entry = boost::make_tuple(FileStatus::Synchronizing, LockType::NoLock);
    for (raweventbase* event : *events) {
        if (!event)
            continue;
        const int type = event->get_type();
        if (type == raweventtype::created_local) {
            const auto* local = dynamic_cast<const rawlocalevent*>(event);
            if (local)
                (*states)[genericfilesystem::make_normalized_path(local->path)] = entry;
        } else if (type == raweventtype::created_remote_file) {
            const auto* remote = dynamic_cast<const rawremoteevent*>(event);
            // A remote event carries only an id, so the path comes from the tree; without a root,
            // or with an id not found in it, the event adds nothing.
            const FileInfoCustom* file =
                remote && root ? foldersmanip::get_file_by_id(root, remote->target_id, true) : nullptr;
            if (file)
                (*states)[genericfilesystem::make_normalized_path(
                    base_directory + foldersmanip::get_file_absolute_path(file, 1))] = entry;
        }
    }
    return states;
}
