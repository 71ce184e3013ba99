/*
 * Renames a local file to a conflict name and keeps the cache engine and the task's local tree in
 * line with the rename.
 */
#include "api/conflictcopy.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/miscmethods.h"
#include "MiscClasses/tolvaneexception.h"
#include "model/cache_services.h"
#include "model/folders_manager.h"

namespace conflictcopy {

std::string suffix()
{
    const internationalizationmanager* texts = internationalizationmanager::get_instance();
    return texts->get_translation_for_language("TV_CONFLICT", texts->get_language()) + " " +
           miscmethods::get_date("%d.%m.%Y %H.%M.%S");
}

bool move_aside(int task_id, const std::string& path, const std::string& suffix)
{
    const std::shared_ptr<cache_engine_service> engine = cache_engine_service_slot().get();
    // Announced before the rename, so the engine already knows of the deletion when the old path
    // disappears. Without an installed engine the rename goes ahead unannounced.
    if (engine)
        engine->add_counter_event(task_id, path, cache_engine_service::deletion);
    bool renamed = false;
    bool used_new_name = false;
    try {
        renamed = genericfilesystem::move_with_rename(path, path, suffix, 10, true, used_new_name);
    } catch (tolvaneexception&) {
        // Nothing was deleted, so the announcement is withdrawn; left in place, it could be
        // matched with a later, real deletion of this path.
        if (engine)
            engine->remove_counter_event(task_id, path, cache_engine_service::deletion);
        throw;
    }
    if (!renamed) {
        if (engine)
            engine->remove_counter_event(task_id, path, cache_engine_service::deletion);
        return false;
    }
    // The file already has its new name at this point, so a failure to update the tree is
    // swallowed and the result stays true.
    try {
        folders_manager::get_instance()->remove_path_from_local_list(task_id, path,
                                                                     delete_option::keep_on_disk);
    } catch (tolvaneexception&) {
    }
    return true;
}

} // namespace conflictcopy
