/*
 * Compares a cached folder tree with a listing, by two routes. The service method returns what a
 * cache_compare built for that one call finds, and install() puts a shared instance in the slot
 * for others to use. The rescan does not pass through that slot: it gathers both trees itself,
 * runs its own comparer and queues the resulting events.
 */
#include "engine/cache_comparison_service.h"
#include "model/local_listing.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/genericfilesystem.h"
#include "engine/EventManager.h"
#include "engine/cache_compare.h"
#include "model/FolderInfoCustom.h"
#include "model/folders_manager.h"
#include "storage/configurationmanager.h"

#include <memory>

std::list<rawlocalevent*>* cache_comparison_service::compare_local_cache(int task,
                                                                         const std::string& base_directory,
                                                                         bool flag, FolderInfoCustom* cached,
                                                                         FolderInfoCustom* listing,
                                                                         const std::string& path)
{
    // Callers must expect a null list: it is the result whenever either tree is missing.
    if (cached == nullptr || listing == nullptr)
        return nullptr;
    cache_compare comparer(task, base_directory, flag);
    return comparer.compare_local_cache(cached, listing, path);
}

void cache_comparison_service::install()
{
    local_cache_comparison_slot().install(std::make_shared<cache_comparison_service>());
}

void cache_comparison_service::uninstall()
{
    local_cache_comparison_slot().install(nullptr);
}

void rescan_folder_with_cache(int task, const std::string& folder, EventManager* engine)
{
    folders_manager* trees = folders_manager::get_instance();
    const std::string base = trees->get_base_directory(task);
    // Checked before the disk is listed, so a task without a base directory or a folder outside it
    // costs no listing.
    if (base.empty() || !genericfilesystem::is_sub_path(base, folder, true))
        return;
    // Without a listing the rescan stops here, so the cached entries are not compared against
    // nothing.
    const std::unique_ptr<FolderInfoCustom> current(local_listing::get_folder_infos(folder));
    if (!current)
        return;
    std::unique_ptr<FolderInfoCustom> cached = trees->get_folder_info(task, folder, false);
    // A folder the cache does not know: all of its content is new.
    if (!cached)
        cached = std::make_unique<FolderInfoCustom>();
    EventManager* target = engine != nullptr ? engine : EventManager::getInstance();
    cache_compare comparer(task, base, configurationmanager::get_instance()->get_config().secureCompare,
                           target);
    const QList<QSharedPointer<LocalEventEntity>> events =
        comparer.compareLocalCache(cached.get(), current.get(), folder);
    if (!events.isEmpty())
        target->addLocalEventList(events);
}
