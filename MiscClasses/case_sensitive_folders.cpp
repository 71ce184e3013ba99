/*
 * Keeps a last-seen time per folder, so known() says yes only while that time is younger than the
 * lifetime, and leaves expired entries in the map until remember() needs their room.
 */
#include "MiscClasses/case_sensitive_folders.h"

#include <utility>

case_sensitive_folders::case_sensitive_folders(std::int64_t lifetime_ms, std::size_t capacity, clock_ms now)
    : lifetime_ms_(lifetime_ms), capacity_(capacity), now_(std::move(now))
{
}

bool case_sensitive_folders::known(const std::string& folder) const
{
    const std::int64_t now = now_();
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = seen_.find(folder);
    return found != seen_.end() && now - found->second < lifetime_ms_;
}

void case_sensitive_folders::remember(const std::string& folder)
{
    const std::int64_t now = now_();
    std::lock_guard<std::mutex> lock(mutex_);
    // A folder already held only gets a new time and adds no entry, so nothing is evicted for it
    // even at full capacity.
    if (seen_.size() >= capacity_ && seen_.find(folder) == seen_.end()) {
        // Old entries go first; when all are young, the whole memory does.
        for (auto it = seen_.begin(); it != seen_.end();)
            it = now - it->second >= lifetime_ms_ ? seen_.erase(it) : std::next(it);
        if (seen_.size() >= capacity_)
            seen_.clear();
    }
    seen_[folder] = now;
}

case_sensitive_folders& case_sensitive_folders::get_instance()
{
    static case_sensitive_folders instance;
    return instance;
}
