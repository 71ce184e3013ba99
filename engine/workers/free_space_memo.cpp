/*
 * Answers a room check from the folder's stored reading when it can, otherwise calls the reader,
 * stores the result and decides on that.
 */
#include "engine/workers/free_space_memo.h"

#include <utility>

namespace {

// Folders are few (one per destination); the memory starts over past this.
constexpr std::size_t max_folders = 256;

} // namespace

free_space_memo::free_space_memo(reader read, clock_ms now, std::int64_t lifetime_ms, std::uint64_t margin)
    : read_(std::move(read)), now_(std::move(now)), lifetime_ms_(lifetime_ms), margin_(margin)
{
}

bool free_space_memo::lacks(const std::string& folder, std::uint64_t size)
{
    const std::int64_t now = now_();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = readings_.find(folder);
        // Testing the margin first keeps the unsigned subtraction from wrapping. With the default
        // margin, a 5 GiB reading clears files up to 4 GiB.
        if (found != readings_.end() && now - found->second.at < lifetime_ms_ && now >= found->second.at &&
            found->second.bytes >= margin_ && found->second.bytes - margin_ >= size)
            return false;
    }
    std::uint64_t bytes = 0;
    // Read without the lock, so a slow volume does not block other threads' checks.
    if (!read_(folder, bytes))
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (readings_.size() >= max_folders && readings_.find(folder) == readings_.end())
            readings_.clear();
        readings_[folder] = reading{bytes, now};
    }
    return size >= bytes;
}
