/*
 * Keeps recent answers under one mutex and refuses those a write may have made stale. A reader
 * takes a stamp, reads the tables, then hands in its result with that stamp, which is compared
 * with the current counters. Lookups succeed only for the opening the answers belong to, and
 * keeping a result from another opening empties the memo first.
 */
#include "storage/file_guid_memo.h"

#include <algorithm>

file_guid_memo::stamp_t file_guid_memo::stamp() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return stamp_;
}

bool file_guid_memo::bound(std::uint64_t opening, long long& largest) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!bound_known_ || opening != opening_)
        return false;
    // With 40 read and 43 queued since, the answer is 43.
    largest = std::max(read_, raised_);
    return true;
}

void file_guid_memo::keep_bound(stamp_t since, std::uint64_t opening, long long largest)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Ids queued meanwhile are covered by the raised bound.
    if (since.forgets != stamp_.forgets)
        return;
    open(opening);
    bound_known_ = true;
    read_ = largest;
}

bool file_guid_memo::find(std::uint64_t opening, int task, long long id, QString& guid) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (opening != opening_)
        return false;
    const auto kept = guids_.find({id, task});
    if (kept == guids_.end())
        return false;
    guid = kept->second;
    return true;
}

void file_guid_memo::keep(stamp_t since, std::uint64_t opening, std::vector<answer> const& answers)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (since.forgets != stamp_.forgets || since.raises != stamp_.raises)
        return;
    open(opening);
    // Nothing is evicted singly: a batch that would pass the limit clears all kept guids first.
    if (guids_.size() + answers.size() > LIMIT)
        guids_.clear();
    for (const answer& each : answers)
        guids_[{each.id, each.task}] = each.guid;
}

void file_guid_memo::raise(long long id)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    ++stamp_.raises;
    raised_ = std::max(raised_, id);
    // Keys sort by id, then task, so starting at the smallest task reaches the id's entries for
    // every task.
    auto it = guids_.lower_bound({id, std::numeric_limits<int>::min()});
    while (it != guids_.end() && it->first.first == id)
        it = guids_.erase(it);
}

void file_guid_memo::forget()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    ++stamp_.forgets;
    bound_known_ = false;
    guids_.clear();
}

void file_guid_memo::open(std::uint64_t opening)
{
    if (opening == opening_)
        return;
    opening_ = opening;
    bound_known_ = false;
    guids_.clear();
}
