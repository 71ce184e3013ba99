#include "model/state_manager.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/logger.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

state_manager::state_manager(std::shared_ptr<state_clock> clock)
    : clock_(std::move(clock)), refresher_(explorer_refresher::make())
{
    last_write_ = clock_->steady_ms();
    writer_running_ = true;
    writer_ = std::thread([this] { consumer_loop(); });
}

state_manager::~state_manager()
{
    thread_dispose();
    refresher_->dispose();
}

void state_manager::db_add_state(std::string const& path, FileStatus::FileStatus state,
                                 LockType::LockType lock, bool notify)
{
    const std::string key = genericfilesystem::make_normalized_path(path);
    std::lock_guard<std::mutex> guard(write_mutex_);
    queue_entry(key, pending_write{state, lock, notify, false});
}

void state_manager::db_delete_state(std::string const& path, bool notify)
{
    const std::string key = genericfilesystem::make_normalized_path(path);
    std::lock_guard<std::mutex> guard(write_mutex_);
    queue_entry(key, pending_write{FileStatus::None, LockType::NoLock, notify, true});
}

void state_manager::queue_entry(std::string const& key, pending_write const& entry)
{
    const bool first = pending_.empty();
    pending_[key] = entry;
    if (!first)
        return;
    // The first entry since the last pass wakes an idle writer; the others
    // find it awake or already counting down to its next pass.
    queued_ = true;
    std::lock_guard<std::mutex> thread(thread_mutex_);
    wake_.notify_all();
}

std::int64_t state_manager::next_pass_in() const
{
    if (!queued_ && !renotify_pending_)
        return -1;
    // Queued entries are due now, a re-notification at the first pass later
    // than its time; either way no pass comes within a second of a write.
    std::int64_t wait = 0;
    if (!queued_) {
        const std::int64_t due = std::min(renotify_deadline_, last_renotify_ + renotify_cap_ms) + 1;
        wait = due - clock_->epoch_ms();
    }
    // The last write time changes on this thread only: read without the
    // write lock, which is never taken under the thread lock.
    const std::int64_t spacing = last_write_ + write_spacing_ms - clock_->steady_ms();
    return std::max<std::int64_t>({0, wait, spacing});
}

void state_manager::consumer_loop()
{
    for (;;) {
        handle_database_writes(false);
        if (handle_thread_stop())
            break;
        // Asleep until something is queued, a flush is asked, the stop comes
        // or a re-notification falls due; passes that write stay a second
        // apart.
        std::unique_lock<std::mutex> lock(thread_mutex_);
        for (;;) {
            if (stop_requested_ || flush_wanted_)
                break;
            const std::int64_t wait = next_pass_in();
            if (wait == 0)
                break;
            clock_->wait(lock, wake_, wait);
        }
    }
    // A last pass, so that nothing queued before the stop is lost.
    handle_database_writes(true);
    std::lock_guard<std::mutex> guard(write_mutex_);
    writer_running_ = false;
    flushed_.notify_all();
}

bool state_manager::handle_thread_stop()
{
    std::lock_guard<std::mutex> lock(thread_mutex_);
    return stop_requested_;
}

bool state_manager::handle_database_writes(bool force)
{
    std::unordered_map<std::string, pending_write> batch;
    std::uint64_t serving = 0;
    {
        std::lock_guard<std::mutex> guard(write_mutex_);
        serving = flush_requests_;
        if (!force && serving == flush_served_ && clock_->steady_ms() - last_write_ < write_spacing_ms)
            return false;
        batch.swap(pending_);
        queued_ = false;
        flush_wanted_ = false;
    }

    pathstatemap removals;
    pathstatemap additions;
    for (const auto& entry : batch)
        (entry.second.remove ? removals : additions)[entry.first] =
            boost::make_tuple(entry.second.state, entry.second.lock);
    const auto store = path_state_store_slot().get();
    const bool removed = removals.empty() || (store && store->delete_states(removals));
    const bool added = additions.empty() || (store && store->add_states(additions));
    if (!removed || !added)
        logger::error_log("[STATES] Ecriture des etats impossible, nouvel essai au prochain passage.");

    const std::int64_t now = clock_->epoch_ms();
    for (auto& entry : batch) {
        if (!entry.second.notify)
            continue;
        refresher_->notify_os_of_changes(entry.first);
        renotify_pending_ = true;
        renotify_deadline_ = now + renotify_delay_ms;
        if (renotify_listed_.insert(entry.first).second)
            renotify_list_.push_back(entry.first);
        // Already told; a retry must not tell it again.
        entry.second.notify = false;
    }

    {
        std::lock_guard<std::mutex> guard(write_mutex_);
        // Entries the database refused go back, unless the path was queued
        // again meanwhile (the newer entry wins).
        for (const auto& entry : batch) {
            const bool failed = entry.second.remove ? !removed : !added;
            if (failed)
                pending_.emplace(entry.first, entry.second);
        }
        queued_ = !pending_.empty();
        // Flushes asked before the swap are served by this pass.
        if (serving > flush_served_) {
            flush_served_ = serving;
            flushed_.notify_all();
        }
        if (!batch.empty())
            last_write_ = clock_->steady_ms();
    }
    renotify_if_due(now);
    return !batch.empty();
}

void state_manager::renotify_if_due(std::int64_t now)
{
    if (!renotify_pending_ || (now <= renotify_deadline_ && now <= last_renotify_ + renotify_cap_ms))
        return;
    for (const std::string& path : renotify_list_)
        refresher_->notify_os_of_changes(path);
    renotify_list_.clear();
    renotify_listed_.clear();
    last_renotify_ = now;
    renotify_pending_ = false;
}

void state_manager::flush_database_writes()
{
    std::unique_lock<std::mutex> lock(write_mutex_);
    if (!writer_running_)
        return;
    const std::uint64_t ticket = ++flush_requests_;
    flush_wanted_ = true;
    {
        // Wakes a sleeping writer (which never waits for the write lock while
        // it holds the thread lock).
        std::lock_guard<std::mutex> thread(thread_mutex_);
        wake_.notify_all();
    }
    flushed_.wait(lock, [&] { return flush_served_ >= ticket || !writer_running_; });
}

void state_manager::thread_dispose()
{
    {
        std::lock_guard<std::mutex> lock(thread_mutex_);
        if (!writer_.joinable())
            return;
        stop_requested_ = true;
    }
    wake_.notify_all();
    writer_.join();
    std::lock_guard<std::mutex> lock(thread_mutex_);
    stop_requested_ = false;
}

std::size_t state_manager::pending_writes() const
{
    std::lock_guard<std::mutex> guard(write_mutex_);
    return pending_.size();
}

namespace {

const char* state_name(FileStatus::FileStatus state)
{
    switch (state) {
    case FileStatus::Ok:
        return "Ok";
    case FileStatus::Synchronizing:
        return "Synchronizing";
    case FileStatus::None:
        return "None";
    case FileStatus::Offline:
        return "Offline";
    default:
        return "?";
    }
}

const char* lock_name(LockType::LockType lock)
{
    switch (lock) {
    case LockType::NoLock:
        return "NoLock";
    case LockType::LockedByMe:
        return "LockedByMe";
    case LockType::LockedBySomeoneElse:
        return "LockedBySomeoneElse";
    default:
        return "?";
    }
}

} // namespace

void state_manager::dump_node(path_state const& node, std::string const& path, std::string& out) const
{
    out += "\"" + genericfilesystem::make_preferred_path(path) + "\", state=" + state_name(node.state) +
           ", lock_state=" + lock_name(node.lock_state) + ", is_saved=" + (node.is_saved ? "true" : "false") +
           ", notified=" + (node.notified ? "true" : "false") + "\n";
    for (const auto& child : node.children)
        dump_node(child.second, path + "/" + child.first, out);
}

std::string state_manager::dump_states()
{
    std::lock_guard<std::mutex> guard(tree_mutex_);
    std::string out;
    for (const auto& root : roots_) {
        const std::string directory = get_task_directory(root.first);
        out += "###### Task " + std::to_string(root.first) + " : \"" +
               genericfilesystem::make_preferred_path(directory) + "\"\n";
        dump_node(*root.second, directory, out);
        out += "\n\n";
    }
    return out;
}
