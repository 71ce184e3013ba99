/*
 * Answers with the larger of the bound last read and the highest id queued, as long as the opening
 * matches. A reader takes a stamp, reads the tables and hands the bound in with it.
 */
#include "storage/file_id_bound.h"

#include <algorithm>

std::uint64_t file_id_bound::stamp() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return stamp_;
}

bool file_id_bound::find(std::uint64_t opening, long long& bound) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!known_ || opening != opening_)
        return false;
    bound = std::max(read_, raised_);
    return true;
}

void file_id_bound::keep(std::uint64_t since, std::uint64_t opening, long long bound)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (since != stamp_)
        return;
    known_ = true;
    opening_ = opening;
    read_ = bound;
}

void file_id_bound::raise(long long id)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // The stamp is left alone: a bound being read meanwhile can still be kept, as find() adds the
    // raised id.
    raised_ = std::max(raised_, id);
}

void file_id_bound::forget()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    ++stamp_;
    known_ = false;
}
