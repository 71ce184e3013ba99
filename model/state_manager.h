#pragma once

#include "model/FileStatus.h"
#include "model/LockType.h"
#include "model/path_state.h"
#include "model/pathstatemap.h"
#include "model/state_clock.h"
#include "model/state_services.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// The badge states of every path of every task: one tree of path_state per
// task below its local folder, answered from memory. Changes are queued for
// the states cache and written by one writer thread at most once a second;
// the paths whose change asked for it are then told to the file manager, and
// told again after a quiet period.
//
// Lock order: tree lock, directory lock, write lock, then the database's and
// the refresher's own locks. The writer swaps the queue out under the write
// lock and writes without it, so no tree operation waits for a database pass.
// The pv_ operations expect the tree lock held by their caller.
class state_manager
{
public:
    static state_manager* get_instance();
    static void dispose();

    // Starts the writer thread (on the given clock) as its last step.
    explicit state_manager(std::shared_ptr<state_clock> clock = state_clock::system());
    // Stops the writer after a final pass, then disposes of the refresher.
    ~state_manager();
    state_manager(const state_manager&) = delete;
    state_manager& operator=(const state_manager&) = delete;

    void set_state(int task, std::string const& path, FileStatus::FileStatus state, bool notify);
    void set_state(int task, std::string const& path, FileStatus::FileStatus state, LockType::LockType lock,
                   bool notify);
    void set_lock_type(int task, std::string const& path, LockType::LockType lock, bool notify);
    void remove_state(int task, std::string const& path, bool notify);
    void move_states(int task, std::string const& from, std::string const& to, bool notify);
    void set_states(int task, std::string const& path, path_state const& tree, bool with_state,
                    bool with_lock, bool notify);
    void set_states(int task, pathstatemap const& states, bool notify);
    void recalculate_folder_state(int task, std::string const& path, bool notify);
    void register_task(int task, std::string const& directory);
    void unregister_task(int task);
    // Takes ownership of the tree.
    void set_all_states_for_basedirectory(int task, path_state* tree);
    bool getState(int task, std::string const& path, FileStatus::FileStatus& state, LockType::LockType& lock);
    bool has_state(int task, std::string const& path, FileStatus::FileStatus state);
    bool has_state(int task, std::string const& path, FileStatus::FileStatus state, LockType::LockType lock);
    // Kept for dumping every state tree when debugging; nothing calls it.
    std::string dump_states();
    // Returns once the writer has made a full pass after the call; at once
    // when no writer runs.
    void flush_database_writes();

    std::string get_task_directory(int task);

    // For diagnostics and tests: paths queued and not yet handed to the
    // database.
    std::size_t pending_writes() const;

    static constexpr std::int64_t write_spacing_ms = 1000;
    static constexpr std::int64_t renotify_delay_ms = 30000;
    static constexpr std::int64_t renotify_cap_ms = 120000;

    // The folder rule: a folder's state from its children's.
    static FileStatus::FileStatus folder_state(path_state const& folder);

private:
    struct pending_write
    {
        FileStatus::FileStatus state;
        LockType::LockType lock;
        bool notify;
        bool remove;
    };
    using chain = std::vector<std::pair<path_state*, std::string>>;
    struct located
    {
        std::string path;      // normalised, no trailing "/"
        std::string directory; // the task's
        std::vector<std::string> components;
    };
    struct wanted
    {
        bool has_state;
        FileStatus::FileStatus state;
        bool has_lock;
        LockType::LockType lock;
    };

    bool locate(int task, std::string const& path, located& out);
    path_state* root_of(int task);
    void pv_set_state(int task, std::string const& path, wanted const& want, bool notify);
    void pv_remove_state(int task, std::string const& path, bool notify);
    void pv_set_states(int task, std::string const& path, path_state const& tree, bool with_state,
                       bool with_lock, bool notify);
    bool pv_has_state(int task, std::string const& path, FileStatus::FileStatus state, bool with_lock,
                      LockType::LockType lock);
    // Walks to the node at the located path without creating nodes; fills
    // the chain of nodes above it (root first). Null when absent.
    path_state* find_node(int task, located const& where, chain* above);
    bool step(path_state& node, std::string const& path, wanted const& want, bool notify);
    void announce(path_state& node, std::string const& path, bool notify);
    void unwind_parents(chain& nodes, bool stop_when_unchanged, bool notify);
    void queue_removals(path_state const& node, std::string const& path, bool notify);
    void queue_unsaved(path_state& node, std::string const& path);
    void dump_node(path_state const& node, std::string const& path, std::string& out) const;

    void db_add_state(std::string const& path, FileStatus::FileStatus state, LockType::LockType lock,
                      bool notify);
    void db_delete_state(std::string const& path, bool notify);

    // Writer.
    void consumer_loop();
    bool handle_database_writes(bool force);
    bool handle_thread_stop();
    void thread_dispose();
    void renotify_if_due(std::int64_t now);
    // Under the write lock.
    void queue_entry(std::string const& key, pending_write const& entry);
    // Milliseconds until the writer's next pass is due; -1 when nothing is.
    std::int64_t next_pass_in() const;

    std::shared_ptr<state_clock> clock_;
    std::unique_ptr<explorer_refresher> refresher_;

    std::mutex tree_mutex_;
    std::unordered_map<int, std::unique_ptr<path_state>> roots_;

    std::mutex directory_mutex_;
    std::unordered_map<int, std::string> directories_;

    mutable std::mutex thread_mutex_;
    std::condition_variable wake_;
    std::thread writer_;
    bool stop_requested_ = false;

    mutable std::mutex write_mutex_;
    std::condition_variable flushed_;
    std::unordered_map<std::string, pending_write> pending_;
    std::int64_t last_write_ = 0;
    // Flushes asked and flushes served by a pass that swapped after them.
    std::uint64_t flush_requests_ = 0;
    std::uint64_t flush_served_ = 0;
    std::atomic<bool> flush_wanted_{false};
    // Entries wait in the queue (set under the write lock, read by the
    // sleeping writer under the thread lock).
    std::atomic<bool> queued_{false};
    bool writer_running_ = false;

    // Touched by the writer thread only.
    bool renotify_pending_ = false;
    std::int64_t last_renotify_ = 0;
    std::int64_t renotify_deadline_ = 0;
    std::list<std::string> renotify_list_;
    // The same paths, so that a pass of thousands of writes finds the ones
    // already listed without a walk of the list.
    std::unordered_set<std::string> renotify_listed_;
};
