/*
 * Rebuilds the missing part of a folder path in two passes: it climbs from the path towards the
 * task folder collecting what is absent, then creates it from the top down. A failure stops the
 * work and leaves the folders already made in place.
 */
#include "engine/folder_remake.h"

#include "MiscClasses/genericfilesystem.h"
#include "engine/EventManager.h"
#include "engine/own_change.h"
#include "engine/revert_path.h"

#include <vector>

bool remake_folder_path(EventManager& manager, int task, const std::string& base, const std::string& path)
{
    // With "/t/a" present and "/t/a/b/c" wanted, this gathers c, then b; the reversed loop makes b
    // first because c needs its parent.
    std::vector<std::string> missing;
    for (std::string at = path;
         genericfilesystem::is_sub_path(base, at, false) && !genericfilesystem::exists(at);
         at = genericfilesystem::get_parent(at))
        missing.push_back(at);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!revert_path_allowed(base, *it))
            return false;
        announceOwnChange(&manager, task, *it, LocalEventEntity::Add, true);
        if (!genericfilesystem::create_directory(*it)) {
            announceOwnChange(&manager, task, *it, LocalEventEntity::Add, false);
            return false;
        }
        // Its creation is the client's echo only while this very folder is there.
        manager.recordOwnWrite(*it);
    }
    return revert_path_allowed(base, path) && genericfilesystem::exists(path);
}
