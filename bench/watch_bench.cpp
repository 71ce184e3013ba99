// Watch start-up on a large tree against a bare lstat walk of the same tree,
// and a burst of new files through the stream and through the folder watcher
// (delivered, lost, latency).
#include "engine/FolderWatcher.h"
#include "platform/fs_event_stream.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

using clock_type = std::chrono::steady_clock;

namespace {

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Walks depth first with a stack of its own instead of recursion. A folder is counted when popped,
// so the top is included, and so is a folder that cannot be opened.
std::size_t bare_walk(const std::string& top)
{
    std::size_t folders = 0;
    std::vector<std::string> stack{top};
    while (!stack.empty()) {
        // Moved out before pop_back() destroys the element; the name is still needed to build the
        // child paths.
        const std::string folder = std::move(stack.back());
        stack.pop_back();
        ++folders;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            continue;
        while (const dirent* entry = ::readdir(dir)) {
            // Following these two entries would lead back to the same folder or its parent, and
            // the walk would not end.
            if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
                continue;
            std::string child = folder + "/" + entry->d_name;
            struct stat st
            {
            };
            // lstat describes a link itself, not its target, so a link to a folder is not
            // descended into and cannot create a loop.
            if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                stack.push_back(std::move(child));
        }
        ::closedir(dir);
    }
    return folders;
}

// Makes 1 + branches + branches * leaves folders: 2 branches with 3 leaves give 1 + 2 + 6 = 9.
void make_tree(const std::string& top, int branches, int leaves)
{
    ::mkdir(top.c_str(), 0700);
    for (int b = 0; b < branches; ++b) {
        const std::string branch = top + "/b" + std::to_string(b);
        ::mkdir(branch.c_str(), 0700);
        for (int l = 0; l < leaves; ++l)
            ::mkdir((branch + "/l" + std::to_string(l)).c_str(), 0700);
    }
}

void remove_tree(const std::string& top)
{
    boost::system::error_code error;
    boost::filesystem::remove_all(top, error);
}

using sink_fn = std::function<void(const std::string& path)>;
// Starts watching a folder, gives every reported path to the sink; the
// returned function stops it.
using start_fn = std::function<std::function<void()>(const std::string& folder, sink_fn sink)>;

// 5,000 files written over about one second: delivered, lost, latency.
bool burst(const std::string& folder, const char* through, const start_fn& start)
{
    ::mkdir(folder.c_str(), 0700);
    constexpr int files = 5000;
    // Guards the map and the counter, which the sink fills from the watching side while this
    // thread writes files.
    std::mutex mutex;
    std::unordered_map<std::string, clock_type::time_point> arrived;
    std::size_t reports = 0;
    // Watching has to begin before the first file is written. The sink holds references to locals
    // of this function, so it must be stopped before they go out of scope.
    const auto stop = start(folder, [&](const std::string& path) {
        // Read before taking the lock, so waiting for the mutex does not count as latency.
        const auto now = clock_type::now();
        std::lock_guard<std::mutex> lock(mutex);
        // emplace keeps the first arrival of a path; a repeated report only raises the counter.
        arrived.emplace(path, now);
        ++reports;
    });
    std::vector<clock_type::time_point> written(files);
    const auto begin = clock_type::now();
    for (int i = 0; i < files; ++i) {
        const std::string path = folder + "/f" + std::to_string(i);
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
        written[i] = clock_type::now();
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(fd, "data", 4);
            ::close(fd);
        }
        // Each deadline is computed from the common start, so one slow write does not delay the
        // whole schedule. File 0 is followed by a wait until 200 us, the last one until 5000 * 200
        // us = 1 s.
        std::this_thread::sleep_until(begin + std::chrono::microseconds(200 * (i + 1)));
    }
    const double write_time = seconds_since(begin);
    // Grace period for late reports; a file not reported before the stop counts as lost.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    stop();

    std::vector<double> latencies;
    std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < files; ++i) {
        const auto it = arrived.find(folder + "/f" + std::to_string(i));
        if (it != arrived.end())
            latencies.push_back(std::chrono::duration<double, std::micro>(it->second - written[i]).count());
    }
    std::sort(latencies.begin(), latencies.end());
    // Takes the element at the truncated rank: with 5000 latencies, 0.5 * 4999 gives index 2499
    // and 0.99 * 4999 gives 4949. The empty case is tested first because size() - 1 would wrap
    // around.
    const auto at = [&](double q) {
        return latencies.empty() ? 0.0 : latencies[static_cast<std::size_t>(q * (latencies.size() - 1))];
    };
    std::printf(
        "burst through the %s: %d files written in %.2f s; delivered %zu, lost %zu, %zu events in all; "
        "latency p50 %.0f us, p99 %.0f us\n",
        through, files, write_time, latencies.size(), files - latencies.size(), reports, at(0.5), at(0.99));
    // A repeated or unrelated report fails the burst too, even when no file was lost.
    return latencies.size() == static_cast<std::size_t>(files) && reports == static_cast<std::size_t>(files);
}

} // namespace

// Exits with 0 when both bursts were whole, 2 when one was not, and 1 when the set-up failed. The
// start-up times are printed but do not affect the result.
int main()
{
    char pattern[] = "/tmp/watch_bench.XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::string base = pattern;

    // 100 x 499 leaves + 100 branches + the top: 50,001 folders.
    const std::string tree = base + "/tree";
    make_tree(tree, 100, 499);
    double walk_best = 1e9, watch_best = 1e9;
    std::size_t walked = 0, watched = 0;
    // The best of three rounds is kept for each side, so a round slowed by other load does not
    // distort the ratio.
    for (int round = 0; round < 3; ++round) {
        auto start = clock_type::now();
        walked = bare_walk(tree);
        walk_best = std::min(walk_best, seconds_since(start));

        platform::inotify_event_stream stream(tree, [](const platform::fs_event_batch&) {});
        // The clock restarts after construction, so only open() is timed.
        start = clock_type::now();
        if (!stream.open()) {
            std::fprintf(stderr, "stream did not open\n");
            return 1;
        }
        watch_best = std::min(watch_best, seconds_since(start));
        watched = stream.watch_count();
    }
    std::printf(
        "watch start-up: %zu watches in %.3f s; bare lstat walk: %zu folders in %.3f s; ratio %.2fx\n",
        watched, watch_best, walked, walk_best, watch_best / walk_best);

    const bool stream_whole =
        burst(base + "/burst-stream", "stream", [](const std::string& folder, sink_fn sink) {
            auto stream = std::make_shared<platform::inotify_event_stream>(
                folder, [sink](const platform::fs_event_batch& batch) {
                    for (const auto& event : batch)
                        sink(event.path);
                });
            stream->open();
            // std::function needs a copyable callable and std::thread cannot be copied, hence the
            // shared pointer.
            auto runner = std::make_shared<std::thread>([stream] { stream->run(); });
            return std::function<void()>([stream, runner] {
                // The stop comes first because join() waits until run() has returned.
                stream->stop();
                runner->join();
            });
        });
    const bool watcher_whole =
        burst(base + "/burst-watcher", "watcher", [](const std::string& folder, sink_fn sink) {
            auto watcher = std::make_shared<FolderWatcher>(
                1, [sink](const LocalEventEntity& event) { sink(event.getSourcePath()); }, nullptr);
            watcher->monitor(QString::fromStdString(folder));
            return std::function<void()>([watcher] { watcher->cancelMonitoring(); });
        });

    remove_tree(base);
    // Both results were stored beforehand, so a failed first burst does not keep the second from
    // running.
    return stream_whole && watcher_whole ? 0 : 2;
}
