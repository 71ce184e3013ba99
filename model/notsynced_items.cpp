#include "model/notsynced_items.h"

#include <sys/stat.h>

const char* notsynced_items::text(reason why)
{
    switch (why) {
    case reason::symbolic_link:
        return "symbolic link";
    case reason::invalid_name:
        return "name the platform refuses";
    case reason::case_twin:
        return "another item differs only in letter case";
    case reason::composition_twin:
        return "another item differs only in its Unicode spelling";
    case reason::outside_synchronised_folders:
        return "outside the synchronised platform folders";
    }
    return "left out";
}

notsynced_items& notsynced_items::instance()
{
    static notsynced_items items;
    return items;
}

void notsynced_items::record(const std::string& path, reason why)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto [at, added] = items_.emplace(path, why);
    if (!added) {
        if (at->second == why)
            return;
        take(at->second);
        at->second = why;
    }
    ++counted_[why];
}

void notsynced_items::forget(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = items_.find(path);
    if (at == items_.end())
        return;
    take(at->second);
    items_.erase(at);
}

void notsynced_items::take(reason why)
{
    const auto at = counted_.find(why);
    if (at != counted_.end() && --at->second == 0)
        counted_.erase(at);
}

std::map<notsynced_items::reason, std::size_t> notsynced_items::counts()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!items_.empty() && now - checked_ >= recheck) {
        checked_ = now;
        for (auto at = items_.begin(); at != items_.end();) {
            struct stat st = {};
            if (::lstat(at->first.c_str(), &st) == 0) {
                ++at;
                continue;
            }
            take(at->second);
            at = items_.erase(at);
        }
    }
    // Kept as the items come and go: a status read each second costs
    // nothing however many items are left out.
    return counted_;
}

void notsynced_items::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    items_.clear();
    counted_.clear();
    checked_ = {};
}
