#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Flag words of a file-system event, with the bit meanings the folder
// watcher classifies (the macOS event-stream values).
namespace fs_event_flags {
constexpr unsigned must_scan_subdirs = 0x1;
constexpr unsigned kernel_dropped = 0x4;
constexpr unsigned root_changed = 0x20;
constexpr unsigned item_created = 0x100;
constexpr unsigned item_removed = 0x200;
constexpr unsigned item_inode_meta_mod = 0x400;
constexpr unsigned item_renamed = 0x800;
constexpr unsigned item_modified = 0x1000;
constexpr unsigned item_is_file = 0x10000;
constexpr unsigned item_is_dir = 0x20000;
constexpr unsigned item_is_symlink = 0x40000;
} // namespace fs_event_flags

// One number for a device, the same whether stat or statx gave it: the
// watcher's looks and the client's own writes are compared by it.
constexpr std::uint64_t device_number(std::uint64_t major, std::uint64_t minor)
{
    return major << 32 | minor;
}

// What lstat showed at a path just after a record of it was read; not
// looked at for folders.
struct path_look
{
    bool looked = false;
    bool present = false;
    unsigned mode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // nanoseconds
    std::uint64_t device = 0;  // major << 32 | minor
    std::uint64_t inode = 0;

    static path_look at(const std::string& path);
};

struct fs_event
{
    std::string path; // absolute
    unsigned flags = 0;
    // The look after the last record the word holds: any later change of
    // the path comes as a later record.
    path_look look = path_look();
    // Found by the stream's own listing of a new folder, not reported by the
    // system: the consumer filters it as it would its own listing.
    bool listed = false;
    // A new folder whose entries the stream listed after it in the batch
    // (each of them once), so the consumer does not list it again.
    bool content_listed = false;
};

using fs_event_batch = std::vector<fs_event>;

// A stream of changes below one folder, delivered in batches on the thread
// that calls run(). The watcher's thread calls run() and stays there until
// another thread calls stop().
class fs_event_stream
{
public:
    using callback = std::function<void(const fs_event_batch&)>;

    virtual ~fs_event_stream() = default;

    // Blocks, delivering batches to the callback, until stop(). False when
    // the stream could not start (nothing is delivered then).
    virtual bool run() = 0;
    // Thread-safe; run() returns soon after, and no callback starts later.
    virtual void stop() = 0;
    // Delivers a batch as if the system had reported it, on run()'s thread.
    virtual void inject(fs_event_batch batch) = 0;
    // Thread-safe: whether a change already made (or injected) has not been
    // delivered yet: still queued in the system, held (a new file being
    // written) or being delivered. Once false, every change made before the
    // call has reached the callback.
    virtual bool holds_events() const = 0;
};

// inotify with one watch per folder below the root, added as folders appear
// and moved or dropped with them. Symbolic links are never followed. Overflow
// of the kernel queue, or a folder that could not be watched, is reported as
// a must-scan-subdirs event for the folder concerned. A new file is reported
// once: its creation waits for the end of its writing (and a short moment
// after, for a rename over another file) before it goes out.
class inotify_event_stream : public fs_event_stream
{
public:
    // Latency 0 delivers each read at once; otherwise events are gathered for
    // that long before a batch goes out.
    inotify_event_stream(std::string root, callback on_batch,
                         std::chrono::milliseconds latency = std::chrono::milliseconds(0));
    ~inotify_event_stream() override;
    inotify_event_stream(const inotify_event_stream&) = delete;
    inotify_event_stream& operator=(const inotify_event_stream&) = delete;

    // Opens inotify and watches the tree. False when the root cannot be
    // watched at all. Called by run() when not called before; a caller that
    // must know the watches are in place before it changes the tree calls it
    // first.
    bool open();
    bool run() override;
    void stop() override;
    void inject(fs_event_batch batch) override;
    bool holds_events() const override;

    // Folders watched now.
    std::size_t watch_count() const;
    // Reads of the kernel queue that found records so far.
    std::size_t queue_reads() const;

private:
    struct state;
    std::unique_ptr<state> state_;
};

// The per-user inotify watch limit (fs.inotify.max_user_watches), 0 when unknown.
std::uint64_t inotify_watch_limit();

} // namespace platform
