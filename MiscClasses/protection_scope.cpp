/*
 * Keeps a mutex-guarded map from task number to folder and tests paths against it. The test
 * compares the resolved texts first, then looks on disk at each component below the folder.
 */
#include "MiscClasses/protection_scope.h"

#include "MiscClasses/genericfilesystem.h"

#include <map>
#include <mutex>
#include <sys/stat.h>

namespace protection_scope {

namespace {

// A leaf lock: nothing is called while it is held.
std::mutex& folders_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<int, std::string>& folders()
{
    static std::map<int, std::string> registered;
    return registered;
}

} // namespace

void add_task_folder(int task, const std::string& folder)
{
    std::lock_guard<std::mutex> lock(folders_mutex());
    folders()[task] = folder;
}

void remove_task_folder(int task)
{
    std::lock_guard<std::mutex> lock(folders_mutex());
    folders().erase(task);
}

void clear()
{
    std::lock_guard<std::mutex> lock(folders_mutex());
    folders().clear();
}

bool allows(const std::string& task_folder, const std::string& path)
{
    if (task_folder.empty() || path.empty() || task_folder[0] != '/' || path[0] != '/')
        return false;
    const std::string base = genericfilesystem::resolve_dots(task_folder);
    const std::string target = genericfilesystem::resolve_dots(path);
    // The closing slash keeps "/a/task2" from matching the folder "/a/task"; the root already ends
    // in one.
    const std::string prefix = base == "/" ? base : base + "/";
    if (target.size() <= prefix.size() || target.compare(0, prefix.size(), prefix) != 0)
        return false;
    // For "/t" and "/t/a/b" this checks "/t/a", then "/t/a/b": at npos substr takes the whole
    // path, so the last component is checked too.
    for (std::size_t end = target.find('/', prefix.size());; end = target.find('/', end + 1)) {
        const std::string step = target.substr(0, end);
        struct stat st = {};
        // lstat looks at the link itself; stat would follow it and report its target.
        if (::lstat(step.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
            return false;
        if (end == std::string::npos)
            return true;
    }
}

bool allows(const std::string& path)
{
    std::map<int, std::string> registered;
    {
        // Copied so that the disk lookups below run without the lock.
        std::lock_guard<std::mutex> lock(folders_mutex());
        registered = folders();
    }
    for (const auto& entry : registered)
        if (allows(entry.second, path))
            return true;
    return false;
}

} // namespace protection_scope
