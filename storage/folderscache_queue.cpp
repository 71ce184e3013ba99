/*
 * Collects file rows from several threads and writes them to SQLite in batches. add gives the rows
 * of one call a shared, rising ticket; write takes the whole queue and records the failed tickets;
 * the thread then asks settle for its result or drops it with leave. The internal mutex guards
 * only the lists and counters and is free during the database work, so rows can be queued
 * meanwhile.
 */
#include "storage/folderscache_queue.h"

#include "storage/databaseframe.h"
#include "storage/folderscache_rows.h"
#include "storage/folderscache_statement.h"

#include <algorithm>

namespace {

// Rows of the usual commits, a few files each.
constexpr std::size_t kept_room = 1024;

} // namespace

std::uint64_t folderscache_queue::add(std::vector<cache_file_row> rows)
{
    // settle(0) is true at any time, since 0 is never above written_ and never in failed_.
    if (rows.empty())
        return 0; // nothing waits: written from the start
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t ticket = ++given_;
    for (cache_file_row& row : rows)
        rows_.emplace_back(ticket, std::move(row));
    return ticket;
}

void folderscache_queue::write(sqlite3* db)
{
    std::vector<std::pair<std::uint64_t, cache_file_row>> rows;
    std::uint64_t last = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (rows_.empty())
            return;
        // The queue is taken whole and continues with the emptied spare list. Rows added from here
        // on get tickets above last and wait for the next write.
        rows.swap(rows_);
        rows_.swap(spare_);
        last = given_;
        writing_.clear();
        for (const auto& entry : rows)
            writing_.push_back(entry.second.file.id);
    }
    std::set<std::uint64_t> failed;
    sqltransaction transaction(db);
    if (transaction.started()) {
        // One statement per table for the whole batch.
        folderscache_statement remote(db, folderscache_detail::upsert_file_sql(false));
        folderscache_statement local(db, folderscache_detail::upsert_file_sql(true));
        for (auto& entry : rows) {
            folderscache_statement& upsert = entry.second.local ? local : remote;
            // A failed row marks its ticket but does not stop the batch; the other rows are still
            // committed.
            if (!upsert.ok() ||
                !folderscache_detail::write_file_row(upsert, &entry.second.file, entry.second.task))
                failed.insert(entry.first);
        }
    }
    // Without a commit no row was stored, so every ticket of the batch has failed.
    if (!transaction.started() || !transaction.commit())
        for (const auto& entry : rows)
            failed.insert(entry.first);
    rows.clear();
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const std::uint64_t ticket : failed)
        if (left_.count(ticket) == 0)
            failed_.insert(ticket);
    // Tickets up to and including last are finished, so their left_ marks have served their
    // purpose.
    left_.erase(left_.begin(), left_.upper_bound(last));
    written_ = std::max(written_, last);
    writing_.clear();
    // The room of a bulk write is given back.
    if (rows.capacity() <= kept_room)
        spare_.swap(rows);
}

bool folderscache_queue::empty() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return rows_.empty();
}

bool folderscache_queue::holds_file(long long id) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::find(writing_.begin(), writing_.end(), id) != writing_.end() ||
           std::any_of(rows_.begin(), rows_.end(),
                       [id](const auto& entry) { return entry.second.file.id == id; });
}

bool folderscache_queue::waiting(std::uint64_t ticket) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return ticket > written_;
}

bool folderscache_queue::settle(std::uint64_t ticket)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // False here means "not written yet" and leaves the ticket open.
    if (ticket > written_)
        return false;
    return failed_.erase(ticket) == 0;
}

void folderscache_queue::leave(std::uint64_t ticket)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Also true while its batch is being written: write looks at left_ only after the commit.
    if (ticket > written_)
        left_.insert(ticket);
    else
        failed_.erase(ticket);
}
