#pragma once

#include "MiscClasses/folderlock.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One registered task folder and the lock object it holds.
class folderpathlockpair
{
public:
    folderpathlockpair(const std::string& path, std::unique_ptr<folderlock> lock);

    std::unique_ptr<folderlock> lock;
    std::string path; // normalised
};

// The task folders in use, in registration order.
class safe_folder_protector
{
public:
    using entries = std::vector<folderpathlockpair>;

    static safe_folder_protector& get_instance();

    // False when the folder is registered already or its lock fails.
    bool lock(const std::string& path);
    // False when the folder is not registered or its lock cannot be released.
    bool unlock(const std::string& path);
    // Callers hold the mutex.
    entries::iterator get_lock(const std::string& path);
    bool remove_lock(entries::iterator position);
    // The registered folders, for tests and diagnostics.
    std::vector<std::string> registered() const;

private:
    safe_folder_protector() = default;

    mutable std::mutex mutex_;
    entries locks_;
};
