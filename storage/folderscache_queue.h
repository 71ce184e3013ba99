#pragma once

#include "model/cache_services.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <sqlite3.h>
#include <utility>
#include <vector>

// File rows waiting for the folder cache's next write. Every thread that
// needs its rows written takes the file's mutex and writes all rows queued
// so far in one transaction: threads finishing together share one commit.
class folderscache_queue
{
public:
    // The ticket of these rows, later than every ticket given before.
    std::uint64_t add(std::vector<cache_file_row> rows);
    // Under the file's mutex: every queued row, in order, in one transaction.
    void write(sqlite3* db);
    bool empty() const;
    // True while a row of that file id waits or is being written: a read of
    // its row that does not write the queue first could miss it.
    bool holds_file(long long id) const;
    // True while the rows of the ticket wait for a write.
    bool waiting(std::uint64_t ticket) const;
    // True when the rows of the ticket were all written; forgets the ticket.
    bool settle(std::uint64_t ticket);
    // Nobody settles the ticket: a failure of its rows is not kept for it.
    void leave(std::uint64_t ticket);

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, cache_file_row>> rows_;
    // The last write's emptied list, whose room the next rows take: a list
    // grown anew for every commit, then freed in the writer's thread, kept
    // the heap growing and shrinking at each.
    std::vector<std::pair<std::uint64_t, cache_file_row>> spare_;
    // File ids of the rows taken by the write in progress (one at a time,
    // under the file's mutex) until its commit has ended.
    std::vector<long long> writing_;
    std::uint64_t given_ = 0;
    std::uint64_t written_ = 0;
    std::set<std::uint64_t> failed_;
    std::set<std::uint64_t> left_; // tickets nobody settles
};
