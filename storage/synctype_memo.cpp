/*
 * Keeps folder sync types in a map under one mutex: a reader takes a stamp, queries the file and
 * then offers its answer to keep.
 */
#include "storage/synctype_memo.h"

std::uint64_t synctype_memo::stamp() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return stamp_;
}

bool synctype_memo::find(std::uint64_t opening, int task, long long folder, types& type) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (opening != opening_)
        return false;
    const auto kept = types_.find({task, folder});
    if (kept == types_.end())
        return false;
    type = kept->second;
    return true;
}

void synctype_memo::keep(std::uint64_t since, std::uint64_t opening, int task, long long folder, types type)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // A forget since the stamp may mean that the answer predates a write, so it is dropped.
    if (since != stamp_)
        return;
    if (opening != opening_ || types_.size() >= LIMIT) {
        types_.clear();
        opening_ = opening;
    }
    types_[{task, folder}] = type;
}

void synctype_memo::forget(int task, long long folder)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Raised even if nothing is kept for the folder, as a read may be under way.
    ++stamp_;
    types_.erase({task, folder});
}

void synctype_memo::forget_all()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    ++stamp_;
    types_.clear();
}
