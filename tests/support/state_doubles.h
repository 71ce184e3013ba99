/*
 * Stands in for the state store and the explorer refresher, keeping what the code under test sends
 * so that a test can look at it later. The store applies accepted rows to an in-memory table and
 * also queues them as batches until take() empties the queue. Refreshers write to a log shared
 * with the test, which install() creates and ties to the maker slot. Both sides lock a mutex,
 * since calls may come from other threads.
 */
#pragma once

#include "model/state_services.h"

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ruvedtest {

// A states store that keeps its rows in memory and counts what each call
// brought; it can be told to refuse writes.
class RecordingStateStore : public path_state_store
{
public:
    struct batch
    {
        bool removal;
        pathstatemap rows;
    };

    bool add_states(pathstatemap const& states) override { return record(false, states); }
    bool delete_states(pathstatemap const& states) override { return record(true, states); }
    bool add_sync_dir(std::string const& directory) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        dirs.insert(directory);
        return true;
    }
    bool delete_sync_dir(std::string const& directory) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        dirs.erase(directory);
        return true;
    }
    bool local_file_cached(QString const& path, int) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        return cached_files.count(path.toStdString()) > 0;
    }

    // Affects the two state writes; directories are still added and erased while refusing.
    void refuse(bool on)
    {
        std::lock_guard<std::mutex> guard(mutex);
        refusing = on;
    }
    std::vector<batch> take()
    {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<batch> out;
        // Swapping leaves the member empty, so the next take starts from here. The table keeps its
        // rows.
        out.swap(batches);
        return out;
    }
    // Rows of the accepted batches since the last take, both kinds.
    static std::size_t row_count(std::vector<batch> const& taken)
    {
        std::size_t n = 0;
        // A path sent in two batches counts twice: batches of 2 and 3 rows give 5.
        for (const batch& b : taken)
            n += b.rows.size();
        return n;
    }

    // Public like the containers below, so a test can hold it while reading or filling them. It is
    // not recursive: release it before calling the store.
    std::mutex mutex;
    std::set<std::string> dirs;
    std::set<std::string> cached_files;
    pathstatemap table;

private:
    bool record(bool removal, pathstatemap const& states)
    {
        std::lock_guard<std::mutex> guard(mutex);
        // A refused write leaves no trace, neither in the batches nor in the table.
        if (refusing)
            return false;
        batches.push_back(batch{removal, states});
        for (const auto& row : states) {
            if (removal)
                table.erase(row.first);
            else
                table[row.first] = row.second;
        }
        return true;
    }

    bool refusing = false;
    std::vector<batch> batches;
};

// A refresher that records the paths it is told, with a time read from the
// given source when one is set.
class RecordingRefresher : public explorer_refresher
{
public:
    struct log
    {
        std::mutex mutex;
        std::vector<std::pair<long long, std::string>> told;
        // Called with the log's mutex held, so it must not lock that mutex itself. When empty, the
        // recorded time is 0.
        std::function<long long()> now;
        int disposed = 0;
    };

    explicit RecordingRefresher(std::shared_ptr<log> into) : log_(std::move(into)) {}
    void notify_os_of_changes(std::string const& path) override
    {
        std::lock_guard<std::mutex> guard(log_->mutex);
        log_->told.emplace_back(log_->now ? log_->now() : 0, path);
    }
    void notify_os_of_changes() override { notify_os_of_changes("*"); }
    void dispose() override
    {
        std::lock_guard<std::mutex> guard(log_->mutex);
        ++log_->disposed;
    }

    static std::shared_ptr<log> install()
    {
        auto shared = std::make_shared<log>();
        explorer_refresher::maker_slot().install(std::make_shared<const explorer_refresher::maker>(
            [shared] { return std::make_unique<RecordingRefresher>(shared); }));
        return shared;
    }

private:
    std::shared_ptr<log> log_;
};

} // namespace ruvedtest
