/*
 * Turns raw inotify records into path events and keeps one watch per folder in step with a
 * changing tree. Two maps, watch to path and path to watch, are shared by nearly all methods and
 * must change together. watch_all() covers the tree first; translate() then takes records in queue
 * order, settles a pending folder move, finds the folder by its watch and acts on the mask bits.
 * Folders refused at the watch limit wait in unwatched_ until retry_unwatched() walks them again.
 */
#include "platform/inotify_tree.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

// IN_ONLYDIR makes adding a watch fail when the path is no longer a folder; IN_EXCL_UNLINK ends
// the records of files that are unlinked but still open.
constexpr std::uint32_t watch_mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                     IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                     IN_EXCL_UNLINK;

// The slash test keeps /r/ab from counting as below /r/a. A folder is not below itself, so callers
// compare for equality separately.
bool is_below(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// The look serves the consumer as well: one lstat per record.
unsigned kind_of(const std::string& path, bool is_dir, path_look& look)
{
    if (is_dir)
        return fs_event_flags::item_is_dir;
    look = path_look::at(path);
    if (look.present && S_ISLNK(look.mode))
        return fs_event_flags::item_is_symlink;
    return fs_event_flags::item_is_file;
}

// Paths are joined with "/" later, so /r// is cut to /r; a lone "/" stays.
std::string without_trailing_slash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

// Consecutive reports of one path become one word, as the system's own
// streams coalesce them (a new file written at once: created and modified).
std::size_t inotify_tree::append(fs_event_batch& batch, std::string path, unsigned flags,
                                 const path_look& look)
{
    // Only the last entry is compared, so reports for a, b, a stay three entries and keep their
    // order.
    if (!batch.empty() && batch.back().path == path && batch.back().flags != 0) {
        batch.back().flags |= flags;
        batch.back().look = look;
        return batch.size() - 1;
    }
    batch.push_back(fs_event{std::move(path), flags, look});
    return batch.size() - 1;
}

inotify_tree::inotify_tree(std::string root, watch_calls calls)
    : root_(without_trailing_slash(std::move(root))), calls_(std::move(calls))
{
}

bool inotify_tree::watch_all(fs_event_batch& out)
{
    // The root alone is followed here, so it may itself be a symbolic link to a folder.
    return watch_tree(root_, out, true);
}

std::string inotify_tree::folder_of(int watch) const
{
    const auto it = paths_by_watch_.find(watch);
    return it == paths_by_watch_.end() ? std::string() : it->second;
}

bool inotify_tree::watch(const std::string& folder, bool follow, fs_event_batch& out)
{
    const int wd =
        calls_.add(folder, watch_mask | (follow ? 0u : static_cast<std::uint32_t>(IN_DONT_FOLLOW)));
    if (wd < 0) {
        // Only the watch limit leads to a retry and a report. A folder that vanished before it
        // could be watched fails with another error and is passed over.
        if (errno == ENOSPC) {
            limit_reached_ = true;
            unwatched_.insert(folder);
            // Nobody sees changes there: the consumer must compare it.
            append(out, folder, fs_event_flags::must_scan_subdirs | fs_event_flags::item_is_dir);
        }
        return false;
    }
    // inotify returns the same number for a folder it already watches. If that number was known
    // under an older path, the old entry must go, or two paths would name one watch.
    const auto known = paths_by_watch_.find(wd);
    if (known != paths_by_watch_.end())
        watches_by_path_.erase(known->second);
    paths_by_watch_[wd] = folder;
    watches_by_path_[folder] = wd;
    return true;
}

void inotify_tree::retry_unwatched(fs_event_batch& out)
{
    // Swapped out before the walk, because watch() inserts folders refused again into unwatched_.
    // Folders that are gone by now are simply dropped.
    std::set<std::string> folders;
    folders.swap(unwatched_);
    for (const std::string& folder : folders) {
        struct stat st
        {
        };
        if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            watch_tree(folder, out, false);
    }
}

// Walks the tree with a stack instead of recursion. False means that top itself could not be
// watched; a subfolder that fails is skipped with everything below it, and at the watch limit its
// must-scan event stands for that whole part.
bool inotify_tree::watch_tree(const std::string& top, fs_event_batch& out, bool follow_top, bool list)
{
    if (!watch(top, follow_top, out))
        return false;
    std::vector<std::string> folders{top};
    // The top is already watched by the call above, so the first round skips the second attempt.
    bool first = true;
    while (!folders.empty()) {
        std::string folder = std::move(folders.back());
        folders.pop_back();
        if (!first && !watch(folder, false, out))
            continue;
        first = false;
        // Listed only once watched: what appears later is reported as well.
        if (list) {
            list_entries(folder, out, folders);
            continue;
        }
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            continue;
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            std::string child = folder + "/" + entry->d_name;
            bool is_dir = entry->d_type == DT_DIR;
            // Some file systems give no entry type. lstat then decides, and a link to a folder
            // does not count as a folder.
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st
                {
                };
                is_dir = ::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            if (is_dir)
                folders.push_back(std::move(child));
        }
        ::closedir(dir);
    }
    return true;
}

void inotify_tree::forget(int watch)
{
    const auto it = paths_by_watch_.find(watch);
    if (it == paths_by_watch_.end())
        return;
    watches_by_path_.erase(it->second);
    paths_by_watch_.erase(it);
}

// Moves the paths of a renamed folder's watches without touching the kernel, whose watches stay
// with the folder. From /r/a to /r/b, /r/a/x becomes /r/b/x and /r/ab is left alone.
void inotify_tree::rename_prefix(const std::string& from, const std::string& to)
{
    forget_fresh_below(from);
    std::vector<std::pair<int, std::string>> moved;
    for (const auto& [wd, path] : paths_by_watch_) {
        if (path == from)
            moved.emplace_back(wd, to);
        else if (is_below(path, from))
            moved.emplace_back(wd, to + path.substr(from.size()));
    }
    for (auto& [wd, path] : moved) {
        watches_by_path_.erase(paths_by_watch_[wd]);
        watches_by_path_[path] = wd;
        paths_by_watch_[wd] = std::move(path);
    }
}

void inotify_tree::unwatch_prefix(const std::string& folder)
{
    forget_fresh_below(folder);
    // Gathered first, since forget() erases from the map this loop walks.
    std::vector<int> gone;
    for (const auto& [wd, path] : paths_by_watch_)
        if (path == folder || is_below(path, folder))
            gone.push_back(wd);
    for (const int wd : gone) {
        calls_.remove(wd);
        forget(wd);
    }
}

// With a departure of /r/a under cookie 7 pending, a folder arrival with cookie 7 at /r/b renames
// the watches; any other record drops them.
void inotify_tree::settle_departure(const inotify_event& header, const std::string& arrival)
{
    if (!departing_)
        return;
    // A rename queues its two records together: anything else after the
    // departure means the folder left the tree.
    if ((header.mask & IN_MOVED_TO) && (header.mask & IN_ISDIR) && header.cookie == departing_->first)
        rename_prefix(departing_->second, arrival);
    else
        unwatch_prefix(departing_->second);
    departing_.reset();
}

void inotify_tree::translate(const char* buffer, ssize_t length, fs_event_batch& out)
{
    // Records vary in length: a 16-byte header with a name field of 16 bytes moves the offset by
    // 32.
    for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
        inotify_event header;
        // Copied out because the byte buffer promises no alignment for the struct.
        std::memcpy(&header, buffer + offset, sizeof header);
        const char* name = buffer + offset + sizeof(inotify_event);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + header.len);
        if (offset > length)
            break;

        std::string path;
        const auto known = paths_by_watch_.find(header.wd);
        // The name field is padded with zero bytes, so its real length comes from strnlen, not
        // from len.
        const bool named = header.len != 0 && name[0] != '\0';
        if (known != paths_by_watch_.end() && named)
            path = known->second + "/" + std::string(name, ::strnlen(name, header.len));
        // Must come before the lookup below: a departed folder's watches are either renamed or
        // gone by the time this record is matched to one.
        settle_departure(header, path);
        if (settle_fresh_departure(header, path, out))
            continue;

        // An overflow record carries watch -1, which the next lookup would discard as unknown.
        if (header.mask & IN_Q_OVERFLOW) {
            append(out, root_, fs_event_flags::must_scan_subdirs | fs_event_flags::kernel_dropped);
            continue;
        }
        // Looked up again because settling may have removed this watch. Records still queued for a
        // removed watch, its IN_IGNORED included, end here.
        const auto found = paths_by_watch_.find(header.wd);
        if (found == paths_by_watch_.end())
            continue;
        // The kernel has already dropped this watch, so only the maps are cleared and
        // calls_.remove is not used.
        if (header.mask & IN_IGNORED) {
            forget(header.wd);
            continue;
        }
        if (!named) {
            // The watched folder itself: only the root's own fate is reported,
            // the parent reports the others.
            if ((header.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) && found->second == root_)
                append(out, root_, fs_event_flags::root_changed | fs_event_flags::item_is_dir);
            continue;
        }
        const bool is_dir = (header.mask & IN_ISDIR) != 0;
        path_look look;
        // The look shows the path as it is now, not when the record was queued: a file deleted
        // since is reported as a plain file with present false.
        const unsigned kind = kind_of(path, is_dir, look);

        if (header.mask & IN_CREATE)
            created(path, is_dir, kind, look, out);
        if (header.mask & IN_DELETE) {
            fresh_.erase(path);
            append(out, path, fs_event_flags::item_removed | kind, look);
        }
        if ((header.mask & IN_MOVED_FROM) && !departed(header, path, out)) {
            append(out, path, fs_event_flags::item_renamed | kind, look);
            // Only folders wait for the matching arrival, since only they have watches to rename.
            // departing_ is empty here, as settle_departure() has just reset it.
            if (is_dir)
                departing_.emplace(header.cookie, path);
        }
        // A file moved in before its new folder was listed: listed already.
        if ((header.mask & IN_MOVED_TO) && (is_dir || !listed_report(path, out))) {
            append(out, path, fs_event_flags::item_renamed | kind, look);
            // Arrived from outside (an arrival from inside was settled above).
            if (is_dir && !watches_by_path_.count(path))
                watch_tree(path, out, false);
        }
        // IN_MODIFY can come many times during one writing; IN_CLOSE_WRITE marks its end and is
        // passed on as true.
        if (header.mask & (IN_MODIFY | IN_CLOSE_WRITE))
            written(path, fs_event_flags::item_modified | kind, (header.mask & IN_CLOSE_WRITE) != 0, look,
                    out);
        // A change of attributes does not end a writing, hence false.
        if (header.mask & IN_ATTRIB)
            written(path, fs_event_flags::item_inode_meta_mod | kind, false, look, out);
    }
}

} // namespace platform
