#include "platform/fs_event_stream.h"

#include "platform/inotify_tree.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace platform {

path_look path_look::at(const std::string& path)
{
    path_look look;
    look.looked = true;
    struct stat seen
    {
    };
    if (::lstat(path.c_str(), &seen) != 0)
        return look;
    look.present = true;
    look.mode = seen.st_mode;
    look.size = static_cast<std::uint64_t>(seen.st_size);
    look.modified = static_cast<std::int64_t>(seen.st_mtim.tv_sec) * 1000000000 + seen.st_mtim.tv_nsec;
    look.device = device_number(major(seen.st_dev), minor(seen.st_dev));
    look.inode = seen.st_ino;
    return look;
}

struct inotify_event_stream::state
{
    state(std::string root, callback batches, std::chrono::milliseconds wait)
        : on_batch(std::move(batches)), latency(wait), wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
          tree(std::move(root),
               inotify_tree::watch_calls{[this](const std::string& folder, std::uint32_t mask) {
                                             return ::inotify_add_watch(inotify, folder.c_str(), mask);
                                         },
                                         [this](int watch) { ::inotify_rm_watch(inotify, watch); }})
    {
    }
    ~state()
    {
        if (inotify >= 0)
            ::close(inotify);
        if (wake >= 0)
            ::close(wake);
    }
    state(const state&) = delete;
    state& operator=(const state&) = delete;

    static constexpr std::size_t longest_record = sizeof(inotify_event) + NAME_MAX + 1;

    callback on_batch;
    std::chrono::milliseconds latency;
    // A burst of thousands of records is read at once.
    std::vector<char> buffer = std::vector<char>(512 * 1024);
    std::chrono::milliseconds retry_interval{60000};
    int inotify = -1;
    int wake = -1;
    bool opened = false;

    std::mutex mutex; // guards stopped and injected
    bool stopped = false;
    std::vector<fs_event_batch> injected;

    // Only the thread of open() and run() touches the tree.
    inotify_tree tree;
    fs_event_batch opening_reports;
    std::atomic<std::size_t> watches{0};
    std::atomic<std::size_t> reads{0};
    // Set before the queue is read, cleared once nothing read is left
    // undelivered: with the kernel queue's size, what holds_events() reads.
    std::atomic<bool> holding{false};
    std::atomic<int> injections{0};

    void publish_counts() { watches = tree.watch_count(); }

    void wake_up() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
    }

    bool still_running()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return !stopped;
    }

    void deliver(const fs_event_batch& batch)
    {
        if (!batch.empty() && still_running())
            on_batch(batch);
    }

    // Reads what the kernel holds now; false on a hard error. `found` tells
    // whether there was anything to read.
    bool drain(fs_event_batch& out, bool& found)
    {
        found = false;
        for (;;) {
            const ssize_t length = ::read(inotify, buffer.data(), buffer.size());
            if (length > 0) {
                if (!found)
                    ++reads;
                found = true;
                const std::size_t listed = tree.listings();
                tree.translate(buffer.data(), length, out);
                publish_counts();
                // The kernel stops only at a record that does not fit: with
                // room left for the longest one, the queue was empty (unless
                // a folder listed since has records queued after the read).
                if (buffer.size() - static_cast<std::size_t>(length) >= longest_record &&
                    tree.listings() == listed) {
                    tree.queue_drained();
                    return true;
                }
                continue;
            }
            if (length < 0 && errno == EINTR)
                continue;
            const bool drained = length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            if (drained)
                tree.queue_drained();
            return drained;
        }
    }

    void deliver_injected()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(wake, &count, sizeof count);
        std::vector<fs_event_batch> batches;
        {
            std::lock_guard<std::mutex> lock(mutex);
            batches.swap(injected);
        }
        for (const auto& batch : batches) {
            deliver(batch);
            --injections;
        }
    }
};

inotify_event_stream::inotify_event_stream(std::string root, callback on_batch,
                                           std::chrono::milliseconds latency)
    : state_(std::make_unique<state>(std::move(root), std::move(on_batch), latency))
{
}

inotify_event_stream::~inotify_event_stream()
{
    stop();
}

bool inotify_event_stream::open()
{
    state& s = *state_;
    if (s.opened)
        return true;
    if (s.wake < 0)
        return false;
    s.inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (s.inotify < 0)
        return false;
    if (!s.tree.watch_all(s.opening_reports)) {
        s.opening_reports.clear();
        ::close(s.inotify);
        s.inotify = -1;
        return false;
    }
    s.publish_counts();
    s.holding = !s.opening_reports.empty();
    s.opened = true;
    return true;
}

namespace {
constexpr std::chrono::milliseconds read_pause{2};
} // namespace

bool inotify_event_stream::run()
{
    if (!open())
        return false;
    state& s = *state_;
    fs_event_batch opening;
    opening.swap(s.opening_reports);
    s.deliver(opening);
    s.deliver_injected(); // what was injected before run()

    fs_event_batch gathered;
    using steady = std::chrono::steady_clock;
    auto deadline = steady::time_point::max();
    auto next_retry = steady::now() + s.retry_interval;
    // After a read that found records the queue is left alone for a moment:
    // in a burst (a whole tree being written) the thread then wakes once
    // per pause instead of once per record, and the writers find no reader
    // to wake. A change after a quiet spell is still read at once.
    auto read_again_at = steady::time_point::min();
    while (s.still_running()) {
        // Woken by the kernel, an injection, the end of the gathering, a new
        // file's report released, the end of a pause in reading or a retry
        // of refused folders, whichever comes first.
        auto wake_at = steady::time_point::max();
        if (!gathered.empty())
            wake_at = steady::now() < deadline ? deadline : s.tree.next_release();
        if (s.tree.has_unwatched())
            wake_at = std::min(wake_at, next_retry);
        const bool pausing = steady::now() < read_again_at;
        if (pausing)
            wake_at = std::min(wake_at, read_again_at);
        int timeout = -1;
        if (wake_at != steady::time_point::max()) {
            // Rounded up: a wait cut short of the moment would spin until it.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake_at - steady::now());
            timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        // A negative descriptor is skipped by poll.
        pollfd fds[2] = {{pausing ? -1 : s.inotify, POLLIN, 0}, {s.wake, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0 && (fds[1].revents & POLLIN))
            s.deliver_injected();
        const bool readable =
            pausing ? steady::now() >= read_again_at : ready > 0 && (fds[0].revents & POLLIN);
        if (readable) {
            s.holding = true;
            const bool was_empty = gathered.empty();
            bool found = false;
            if (!s.drain(gathered, found))
                return false;
            if (was_empty && !gathered.empty())
                deadline = steady::now() + s.latency;
            read_again_at = found ? steady::now() + read_pause : steady::time_point::min();
        }
        if (s.tree.has_unwatched() && steady::now() >= next_retry) {
            fs_event_batch again;
            s.tree.retry_unwatched(again);
            s.publish_counts();
            s.deliver(again);
            next_retry = steady::now() + s.retry_interval;
        }
        if (!gathered.empty() && steady::now() >= deadline)
            s.deliver(s.tree.take_ready(gathered, steady::now()));
        s.holding = !gathered.empty();
    }
    return true;
}

void inotify_event_stream::stop()
{
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopped = true;
    }
    if (state_->wake >= 0)
        state_->wake_up();
}

void inotify_event_stream::inject(fs_event_batch batch)
{
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->injected.push_back(std::move(batch));
        ++state_->injections;
    }
    if (state_->wake >= 0)
        state_->wake_up();
}

bool inotify_event_stream::holds_events() const
{
    const state& s = *state_;
    // The kernel queue first: what left it was marked as held before.
    int queued = 0;
    if (s.inotify >= 0 && ::ioctl(s.inotify, FIONREAD, &queued) == 0 && queued > 0)
        return true;
    return s.holding.load() || s.injections.load() > 0;
}

std::size_t inotify_event_stream::watch_count() const
{
    return state_->watches;
}

std::size_t inotify_event_stream::queue_reads() const
{
    return state_->reads;
}

std::uint64_t inotify_watch_limit()
{
    std::ifstream file("/proc/sys/fs/inotify/max_user_watches");
    std::uint64_t limit = 0;
    if (!(file >> limit))
        return 0;
    return limit;
}

} // namespace platform
