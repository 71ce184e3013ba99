/*
 * Registers task folders together with the lock object each one holds, in a list that is itself
 * guarded by a mutex. Entries are found by normalised path, so two spellings that normalise alike
 * count as one folder. Locking adds an entry and unlocking removes it, each under one hold of the
 * list, so that no other thread comes between the check and the change.
 */
#include "model/safe_folder_protector.h"

#include "MiscClasses/genericfilesystem.h"

folderpathlockpair::folderpathlockpair(const std::string& path, std::unique_ptr<folderlock> lock)
    : lock(std::move(lock)), path(genericfilesystem::make_normalized_path(path))
{
}

safe_folder_protector& safe_folder_protector::get_instance()
{
    static safe_folder_protector instance;
    return instance;
}

safe_folder_protector::entries::iterator safe_folder_protector::get_lock(entries& locks,
                                                                         const std::string& path)
{
    const std::string key = genericfilesystem::make_normalized_path(path);
    for (auto it = locks.begin(); it != locks.end(); ++it)
        if (it->path == key)
            return it;
    return locks.end();
}

bool safe_folder_protector::remove_lock(entries& locks, entries::iterator position)
{
    for (auto it = locks.begin(); it != locks.end(); ++it) {
        if (it == position) {
            locks.erase(it);
            return true;
        }
    }
    return false;
}

bool safe_folder_protector::lock(const std::string& path)
{
    const auto locks = locks_.lock();
    if (get_lock(*locks, path) != locks->end())
        return false;
    // The entry is added only once the folder is locked; on failure the list is unchanged and the
    // folderlock is destroyed on return.
    auto folder = std::make_unique<folderlock>(path);
    if (!folder->lock())
        return false;
    locks->emplace_back(path, std::move(folder));
    return true;
}

bool safe_folder_protector::unlock(const std::string& path)
{
    const auto locks = locks_.lock();
    const auto found = get_lock(*locks, path);
    // When the release fails the entry stays registered, so unlock can be called again for the
    // same path.
    if (found == locks->end() || !found->lock->unlock())
        return false;
    return remove_lock(*locks, found);
}

std::vector<std::string> safe_folder_protector::registered() const
{
    const auto locks = locks_.lock();
    std::vector<std::string> paths;
    for (const auto& entry : *locks)
        paths.push_back(entry.path);
    return paths;
}
