#pragma once

#include "MiscClasses/folderlock.h"
#include "MiscClasses/locked_list.h"

#include <memory>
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
    // The registered folders, for tests and diagnostics.
    std::vector<std::string> registered() const;

private:
    safe_folder_protector() = default;
    static entries::iterator get_lock(entries& locks, const std::string& path);
    static bool remove_lock(entries& locks, entries::iterator position);

    locked<entries> locks_;
};
