#pragma once

#include "platform/fs_event_stream.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

struct inotify_event;

namespace platform {

// The watches of one tree and the translation of raw inotify records into
// flag words. It keeps the watch of every folder below the root, adds
// watches as folders appear or move in, moves them with their folders and
// drops them when a folder leaves the tree.
//
// Reports gather in the caller's batch until take_ready() hands them out.
// While there, a new file's later writes join its creation report, and a new
// file renamed within the tree before it went out is reported under its new
// name only. A new folder's entries are listed right after its watch is
// placed; the system's own report of an entry listed that way is not
// repeated.
class inotify_tree
{
public:
    using clock = std::chrono::steady_clock;
    // A new file is held while it is written (at most open_hold) and for
    // settle after it is closed.
    static constexpr std::chrono::milliseconds settle{50};
    static constexpr std::chrono::milliseconds open_hold{500};

    // How watches are placed and removed; the stream passes the inotify
    // calls, tests can refuse some.
    struct watch_calls
    {
        std::function<int(const std::string& folder, std::uint32_t mask)> add;
        std::function<void(int watch)> remove;
    };

    inotify_tree(std::string root, watch_calls calls);

    // Watches the root (followed if it is a link) and every folder below it.
    // False when the root itself cannot be watched.
    bool watch_all(fs_event_batch& out);
    // Turns a buffer read from the inotify descriptor into events.
    void translate(const char* buffer, ssize_t length, fs_event_batch& out);
    // A read found the kernel queue empty: every record of an entry listed
    // before it has been read.
    void queue_drained();
    // How many new folders were listed so far: a read made before a listing
    // cannot tell that the listed entries' records were all read.
    std::size_t listings() const { return listings_; }
    // Takes from the front of `gathered` the reports that may go out at
    // `now`; the others stay, in order.
    fs_event_batch take_ready(fs_event_batch& gathered, clock::time_point now);
    // When take_ready() releases something more, max when nothing is held.
    clock::time_point next_release() const;

    // Tries again the folders the watch limit refused; those still refused
    // are reported again for a scan.
    void retry_unwatched(fs_event_batch& out);
    bool has_unwatched() const { return !unwatched_.empty(); }

    const std::string& root() const { return root_; }
    std::size_t watch_count() const { return paths_by_watch_.size(); }
    bool limit_reached() const { return limit_reached_; }
    // The watched folder of a watch, empty when unknown.
    std::string folder_of(int watch) const;

private:
    // A file created (or listed) whose report has not gone out yet.
    struct fresh_file
    {
        std::size_t seq = 0; // of its report: gathered[seq - delivered_]
        bool file = false;   // folders and links are never held
        bool closed = true;
        bool listed = false;    // listed in the current read of the queue
        bool departing = false; // moved away, its arrival not read yet
        clock::time_point since;
    };

    // A record without a look (a folder's, or a report made without one)
    // leaves the report without one: an older look would hide its change.
    static std::size_t append(fs_event_batch& batch, std::string path, unsigned flags,
                              const path_look& look = path_look());
    bool watch(const std::string& folder, bool follow, fs_event_batch& out);
    bool watch_tree(const std::string& top, fs_event_batch& out, bool follow_top, bool list = false);
    void list_entries(const std::string& folder, fs_event_batch& out, std::vector<std::string>& folders);
    void created(const std::string& path, bool is_dir, unsigned kind, const path_look& look,
                 fs_event_batch& out);
    void written(const std::string& path, unsigned flags, bool closed, const path_look& look,
                 fs_event_batch& out);
    bool departed(const inotify_event& header, const std::string& path, fs_event_batch& out);
    bool settle_fresh_departure(const inotify_event& header, const std::string& arrival, fs_event_batch& out);
    void report_departure(fs_event_batch& out);
    fs_event* report_of(const std::string& path, fs_event_batch& out);
    bool listed_report(const std::string& path, fs_event_batch& out);
    void forget_fresh_below(const std::string& folder);
    void keep_fresh(const std::string& path, const fresh_file& fresh);
    // The entry of path when its report is still the one at seq.
    const fresh_file* fresh_at(std::size_t seq, const std::string& path) const;
    bool held(const fresh_file& fresh, clock::time_point now) const;
    clock::time_point release_of(const fresh_file& fresh) const;
    void forget(int watch);
    void rename_prefix(const std::string& from, const std::string& to);
    void unwatch_prefix(const std::string& folder);
    void settle_departure(const inotify_event& header, const std::string& arrival);

    std::string root_;
    watch_calls calls_;
    std::unordered_map<int, std::string> paths_by_watch_;
    std::unordered_map<std::string, int> watches_by_path_;
    bool limit_reached_ = false;
    std::set<std::string> unwatched_;
    // A folder moved away whose arrival, if inside the tree, is the next record.
    std::optional<std::pair<std::uint32_t, std::string>> departing_;
    std::unordered_map<std::string, fresh_file> fresh_;
    // The same entries by their report's place; an entry whose report moved
    // on or left stays until the batch passes its place.
    std::map<std::size_t, std::string> fresh_by_seq_;
    std::vector<std::string> listed_now_;
    // A new file moved away: its cookie and path.
    std::optional<std::pair<std::uint32_t, std::string>> fresh_departing_;
    std::size_t delivered_ = 0; // reports handed out so far
    std::size_t listings_ = 0;
};

} // namespace platform
