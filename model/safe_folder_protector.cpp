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

safe_folder_protector::entries::iterator safe_folder_protector::get_lock(const std::string& path)
{
    const std::string key = genericfilesystem::make_normalized_path(path);
    for (auto it = locks_.begin(); it != locks_.end(); ++it)
        if (it->path == key)
            return it;
    return locks_.end();
}

bool safe_folder_protector::remove_lock(entries::iterator position)
{
    for (auto it = locks_.begin(); it != locks_.end(); ++it) {
        if (it == position) {
            locks_.erase(it);
            return true;
        }
    }
    return false;
}

bool safe_folder_protector::lock(const std::string& path)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (get_lock(path) != locks_.end())
        return false;
    auto folder = std::make_unique<folderlock>(path);
    if (!folder->lock())
        return false;
    locks_.emplace_back(path, std::move(folder));
    return true;
}

bool safe_folder_protector::unlock(const std::string& path)
{
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = get_lock(path);
    if (found == locks_.end() || !found->lock->unlock())
        return false;
    return remove_lock(found);
}

std::vector<std::string> safe_folder_protector::registered() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::string> paths;
    for (const auto& entry : locks_)
        paths.push_back(entry.path);
    return paths;
}
