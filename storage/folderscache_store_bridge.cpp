/*
 * Forwards each folder cache write to the databasesynchronisation instance and returns its result
 * unchanged. The bridge keeps no state and does no checks or locking itself. Once install() has
 * put an instance into the store slot, code that knows only the store interface reaches the
 * database through it.
 */
#include "storage/folderscache_store_bridge.h"

#include "storage/databasesynchronisation.h"

namespace {

// The instance is asked for on every call, so no pointer to it is kept between calls.
databasesynchronisation* facade()
{
    return databasesynchronisation::get_instance();
}

} // namespace

bool folderscache_store_bridge::add_folder(FolderInfoCustom* folder, int task, bool local, bool replace)
{
    // The facade takes a fifth argument that the store interface does not offer; it is fixed to
    // false here.
    return facade()->add_folder(folder, task, local, replace, false);
}

bool folderscache_store_bridge::update_folder(FolderInfoCustom* folder, int task, bool local)
{
    return facade()->updateFolder(folder, task, local);
}

bool folderscache_store_bridge::delete_folder(long long id, int task, bool local)
{
    return facade()->delete_folder(id, task, local);
}

bool folderscache_store_bridge::add_file(FileInfoCustom* file, int task, bool local, bool replace)
{
    return facade()->add_file(file, task, local, replace);
}

bool folderscache_store_bridge::delete_file(long long id, int task, bool local)
{
    return facade()->delete_file(id, task, local);
}

bool folderscache_store_bridge::modify_file(FileInfoCustom* file, int task, bool local)
{
    return facade()->modify_file(file, task, local);
}

// The task comes before the id here, the reverse of delete_folder. Both are integers, so swapped
// arguments would still compile.
bool folderscache_store_bridge::rename_folder(int task, long long id, const std::string& name, bool local)
{
    return facade()->rename_folder(task, id, name, local);
}

bool folderscache_store_bridge::update_folder_dates(FolderInfoCustom* folder, int task, bool local)
{
    return facade()->update_folder_dates(folder, task, local);
}

bool folderscache_store_bridge::delete_caches_of_task(int task)
{
    return facade()->delete_caches_of_task(task);
}

std::uint64_t folderscache_store_bridge::queue_files(std::vector<cache_file_row> rows)
{
    // The rows are moved on, so the batch is not copied at this step.
    return facade()->queue_files(std::move(rows));
}

bool folderscache_store_bridge::write_queued(std::uint64_t ticket)
{
    return facade()->write_queued_files(ticket);
}

bool folderscache_store_bridge::hand_over_queued(std::uint64_t ticket)
{
    return facade()->hand_over_queued_files(ticket);
}

void folderscache_store_bridge::install()
{
    folders_cache_store_slot().install(std::make_shared<folderscache_store_bridge>());
}
