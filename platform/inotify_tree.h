#pragma once

#include "platform/fs_event_stream.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <utility>

struct inotify_event;

namespace platform {

// The watches of one tree and the translation of raw inotify records into
// flag words. It keeps the watch of every folder below the root, adds
// watches as folders appear or move in, moves them with their folders and
// drops them when a folder leaves the tree.
class inotify_tree
{
public:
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
    bool watch(const std::string& folder, bool follow, fs_event_batch& out);
    bool watch_tree(const std::string& top, fs_event_batch& out, bool follow_top);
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
};

} // namespace platform
