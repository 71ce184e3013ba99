// New files and new folders' entries while their reports wait in the batch:
// later writes join the creation, a rename carries it, and the system's own
// report of an entry already listed is not repeated.
#include "platform/inotify_tree.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>

namespace platform {

namespace flags = fs_event_flags;

namespace {

// The character after the prefix must end the name: "/a/bc" starts with "/a/b", but the next
// character is 'c' and not '/', so it is not below that folder. A path shorter than the folder
// already fails compare(), so the index stays in range.
bool is_at_or_below(const std::string& path, const std::string& folder)
{
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

unsigned kind_of_entry(const std::string& path, unsigned char type)
{
    // Some file systems give no type in readdir(); lstat() then tells it without following a link.
    // An entry gone by then counts as a file, as does a socket or a pipe.
    if (type == DT_UNKNOWN) {
        struct stat st
        {
        };
        if (::lstat(path.c_str(), &st) != 0)
            return flags::item_is_file;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR)
        return flags::item_is_dir;
    return type == DT_LNK ? flags::item_is_symlink : flags::item_is_file;
}

} // namespace

// Finds a waiting report by its place: seq goes on counting across batches, so with delivered_ at
// 10 a seq of 12 is out[2]. Null once the report has gone out or was blanked (flags 0). The
// pointer leads into the batch, so it must not be used after an append().
fs_event* inotify_tree::report_of(const std::string& path, fs_event_batch& out)
{
    const auto it = fresh_.find(path);
    if (it == fresh_.end() || it->second.seq < delivered_)
        return nullptr;
    const std::size_t at = it->second.seq - delivered_;
    if (at >= out.size() || out[at].path != path || out[at].flags == 0)
        return nullptr;
    return &out[at];
}

bool inotify_tree::listed_report(const std::string& path, fs_event_batch& out)
{
    const auto it = fresh_.find(path);
    return it != fresh_.end() && it->second.listed && report_of(path, out);
}

void inotify_tree::list_entries(const std::string& folder, fs_event_batch& out,
                                std::vector<std::string>& folders)
{
    ++listings_;
    // Marked before the entries are appended, since append() may move the reports in memory.
    if (fs_event* report = report_of(folder, out))
        report->content_listed = true;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    // One time serves the whole listing. Entries start as closed, so a file is held for settle
    // from here, unless created() meets its own record and marks it open.
    const auto now = clock::now();
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        std::string child = folder + "/" + entry->d_name;
        const unsigned kind = kind_of_entry(child, entry->d_type);
        const std::size_t at = append(out, child, flags::item_created | kind);
        out[at].listed = true;
        // A file listed may still be written: held a moment like a new one.
        keep_fresh(child, fresh_file{delivered_ + at, kind == flags::item_is_file, true, true, false, now});
        // Remembered so that queue_drained() can end the listed state, after which a new creation
        // record for this path is reported again.
        listed_now_.push_back(child);
        if (kind == flags::item_is_dir)
            folders.push_back(std::move(child));
    }
    ::closedir(dir);
}

void inotify_tree::created(const std::string& path, bool is_dir, unsigned kind, const path_look& look,
                           fs_event_batch& out)
{
    const auto known = fresh_.find(path);
    if (known != fresh_.end() && known->second.listed) {
        // Made after its folder was watched and before it was listed: the
        // listing reported it; its writing follows in the queue.
        if (known->second.file) {
            // The file may still be open in its writer, so the wait changes from settle to
            // open_hold, counted from now.
            known->second.closed = false;
            known->second.since = clock::now();
        }
        if (fs_event* report = report_of(path, out))
            report->look = look;
        return;
    }
    const std::size_t at = append(out, path, flags::item_created | kind, look);
    // Kept before watch_tree() runs, because list_entries() looks up the folder's report through
    // fresh_. Only a file starts as open, until written() sees it closed.
    keep_fresh(path, fresh_file{delivered_ + at, kind == flags::item_is_file, kind != flags::item_is_file,
                                false, false, clock::now()});
    if (is_dir)
        watch_tree(path, out, false, true);
}

void inotify_tree::written(const std::string& path, unsigned word, bool closed, const path_look& look,
                           fs_event_batch& out)
{
    // A write that does not close the file leaves `since` alone: a file written without pause is
    // held no longer than open_hold after its creation record, not after its last write.
    if (fs_event* report = report_of(path, out)) {
        report->flags |= word;
        report->look = look;
        if (closed) {
            // report_of() has just found this path in fresh_, so the index cannot insert an empty
            // entry.
            fresh_file& fresh = fresh_[path];
            fresh.closed = true;
            fresh.since = clock::now();
        }
        return;
    }
    append(out, path, word, look);
}

bool inotify_tree::departed(const inotify_event& header, const std::string& path, fs_event_batch& out)
{
    if (header.mask & IN_ISDIR)
        return false;
    // Only a file whose creation still waits in the batch is taken here; false leaves the record
    // to the caller.
    const auto it = fresh_.find(path);
    if (it == fresh_.end() || !it->second.file || !report_of(path, out))
        return false;
    // From now on release_of() allows the arrival record one settle period, even when the file is
    // still open.
    it->second.departing = true;
    it->second.since = clock::now();
    fresh_departing_.emplace(header.cookie, path);
    return true;
}

void inotify_tree::report_departure(fs_event_batch& out)
{
    // The path is moved out before reset() destroys it. Dropping the fresh entry also ends the
    // hold, so the creation waiting under the old name can go out, followed by this rename.
    std::string from = std::move(fresh_departing_->second);
    fresh_departing_.reset();
    fresh_.erase(from);
    append(out, std::move(from), flags::item_renamed | flags::item_is_file);
}

bool inotify_tree::settle_fresh_departure(const inotify_event& header, const std::string& arrival,
                                          fs_event_batch& out)
{
    if (!fresh_departing_)
        return false;
    // A reference into fresh_departing_: the reset() below must come after its last use.
    const std::string& from = fresh_departing_->second;
    fs_event* report = report_of(from, out);
    const bool arrives = (header.mask & IN_MOVED_TO) && !(header.mask & IN_ISDIR) &&
                         header.cookie == fresh_departing_->first && !arrival.empty();
    // A record that is not the arrival with the same cookie means the file left the tree. False
    // tells the caller that the record itself still has to be handled.
    if (!arrives || !report) {
        report_departure(out);
        return false;
    }
    // The file never went out under its first name (an editor's temporary
    // copy renamed over the file): it is new where it arrived.
    const unsigned word = report->flags | flags::item_renamed;
    // The report is blanked, not erased, so later reports keep the index their seq stands for. A
    // creation at seq 4 becomes an empty place that take_ready() skips, and its flags go out again
    // with the arrival, say at seq 7.
    report->flags = 0;
    report->look = path_look();
    fresh_file carried = fresh_[from];
    fresh_.erase(from);
    fresh_departing_.reset();
    // A new file still waiting under the arrival name has been replaced by the rename, so its
    // creation is blanked too; keep_fresh() then overwrites its entry.
    if (fs_event* replaced = report_of(arrival, out))
        replaced->flags = 0;
    const std::size_t at = append(out, arrival, word);
    carried.seq = delivered_ + at;
    carried.departing = false;
    carried.listed = false;
    carried.since = clock::now();
    keep_fresh(arrival, carried);
    return true;
}

void inotify_tree::forget_fresh_below(const std::string& folder)
{
    // A departing file keeps its entry, since settle_fresh_departure() and take_ready() still look
    // it up by its old path.
    for (auto it = fresh_.begin(); it != fresh_.end();)
        it = is_at_or_below(it->first, folder) && !it->second.departing ? fresh_.erase(it) : std::next(it);
}

void inotify_tree::queue_drained()
{
    for (const std::string& path : listed_now_) {
        // The entry may be gone already, released or carried to another name.
        const auto it = fresh_.find(path);
        if (it != fresh_.end())
            it->second.listed = false;
    }
    listed_now_.clear();
}

void inotify_tree::keep_fresh(const std::string& path, const fresh_file& fresh)
{
    fresh_[path] = fresh;
    fresh_by_seq_[fresh.seq] = path;
}

// Tells live places in fresh_by_seq_ from stale ones: after a rename the old place finds no entry,
// or one with another seq.
const inotify_tree::fresh_file* inotify_tree::fresh_at(std::size_t seq, const std::string& path) const
{
    const auto it = fresh_.find(path);
    return it != fresh_.end() && it->second.seq == seq ? &it->second : nullptr;
}

inotify_tree::clock::time_point inotify_tree::release_of(const fresh_file& fresh) const
{
    // A file created at 0 ms and still open is released at 500 ms; closed at 120 ms, it is
    // released at 170 ms.
    return fresh.since + (fresh.closed || fresh.departing ? settle : open_hold);
}

bool inotify_tree::held(const fresh_file& fresh, clock::time_point now) const
{
    return fresh.file && fresh.seq >= delivered_ && now < release_of(fresh);
}

fs_event_batch inotify_tree::take_ready(fs_event_batch& gathered, clock::time_point now)
{
    // No arrival came within the settle period, so the file counts as moved out. This runs before
    // the walk below, as it removes an entry that would otherwise take part in it.
    if (fresh_departing_) {
        const auto it = fresh_.find(fresh_departing_->second);
        if (it == fresh_.end() || !held(it->second, now))
            report_departure(gathered);
    }
    // Reports go out in order up to the first one held: the walk in report
    // order stops there, so a long batch costs no pass over every entry.
    std::size_t ready = gathered.size();
    for (const auto& [seq, path] : fresh_by_seq_) {
        const fresh_file* fresh = fresh_at(seq, path);
        if (fresh && held(*fresh, now)) {
            ready = std::min(ready, seq - delivered_);
            break;
        }
    }
    fs_event_batch out;
    out.reserve(ready);
    // With delivered_ at 10, five reports gathered and the first held one at seq 12, ready is 2:
    // the first two go out and three stay. Blanked reports are dropped here but still count in
    // delivered_, which keeps seq and index in step.
    for (std::size_t i = 0; i < ready; ++i)
        if (gathered[i].flags != 0)
            out.push_back(std::move(gathered[i]));
    gathered.erase(gathered.begin(), gathered.begin() + static_cast<std::ptrdiff_t>(ready));
    delivered_ += ready;
    // Places now passed are cleared; the fresh entry goes with them only if it still belongs to
    // that place, as a renamed file may wait further on under the same path.
    while (!fresh_by_seq_.empty() && fresh_by_seq_.begin()->first < delivered_) {
        const auto first = fresh_by_seq_.begin();
        if (fresh_at(first->first, first->second))
            fresh_.erase(first->second);
        fresh_by_seq_.erase(first);
    }
    return out;
}

inotify_tree::clock::time_point inotify_tree::next_release() const
{
    // Nothing goes out before the first new file waiting in the batch: a
    // later one released sooner changes nothing, and waking for it would
    // only spin until the first is released.
    auto next = clock::time_point::max();
    // A departure has its own deadline even behind an earlier held file, because take_ready() then
    // adds its rename report to the batch.
    if (fresh_departing_) {
        const auto it = fresh_.find(fresh_departing_->second);
        if (it != fresh_.end() && it->second.file && it->second.seq >= delivered_)
            next = release_of(it->second);
    }
    for (const auto& [seq, path] : fresh_by_seq_) {
        const fresh_file* fresh = fresh_at(seq, path);
        if (fresh && fresh->file && seq >= delivered_)
            return std::min(next, release_of(*fresh));
    }
    return next;
}

} // namespace platform
