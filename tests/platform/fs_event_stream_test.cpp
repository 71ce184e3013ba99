/*
 * Checks how changes under a folder come out of the inotify stream as batches of events, at two
 * levels. The stream cases mostly work on a real temporary folder: running_stream opens the
 * stream, runs it on a thread and gathers what it delivers under a mutex, and the case waits for a
 * path and its flags before judging the rest. The InotifyTree cases build raw inotify records in a
 * buffer, pass them to translate() with made-up watch numbers and look at the batch that comes
 * back. The InotifyTreeHold cases also hand take_ready() a time of their choosing, so holding
 * times are checked without sleeping.
 */
#include "platform/fs_event_stream.h"
#include "platform/inotify_tree.h"

#include "tests/support/case_name.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace RUVED_UNITY_ID {

using namespace std::chrono_literals;
using platform::fs_event;
using platform::fs_event_batch;
namespace flags = platform::fs_event_flags;
namespace fs = boost::filesystem;
using ruvedtest::TempDir;
using ruvedtest::write_file;

namespace {

// A stream running on its own thread, gathering what it delivers.
class running_stream
{
public:
    // Opening is done here, on the test's own thread, so a case may change the disk as soon as the
    // object exists: records queue up until the thread reads them. With run_now false they stay
    // queued until run() is called.
    explicit running_stream(const std::string& root, std::chrono::milliseconds latency = 0ms,
                            bool run_now = true)
        : stream_(
              root, [this](const fs_event_batch& batch) { receive(batch); }, latency)
    {
        opened_ = stream_.open();
        if (run_now)
            run();
    }
    // Starts the stream's thread (once opened).
    void run()
    {
        // A second call does nothing. Assigning to a thread that is still joinable would end the
        // process, and a stream that failed to open gets no thread.
        if (opened_ && !thread_.joinable())
            thread_ = std::thread([this] { stream_.run(); });
    }
    ~running_stream()
    {
        // stop() has to come before join(): otherwise run() would have no reason to return and the
        // join would wait for ever. The join in turn has to finish before the members used by
        // receive() are destroyed.
        stream_.stop();
        if (thread_.joinable())
            thread_.join();
    }

    bool opened() const { return opened_; }
    platform::inotify_event_stream& stream() { return stream_; }

    // Waits until an event of the path carrying every given bit arrived.
    bool wait_for(const std::string& path, unsigned bits)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is tested before the first wait, so an event that arrived before this call
        // counts too. One single event must carry all the bits: created in one event and modified
        // in another do not add up here, unlike in flags_of(). After 10 seconds without a match
        // the result is false.
        return arrived_.wait_for(lock, 10s, [&] {
            return std::any_of(events_.begin(), events_.end(),
                               [&](const fs_event& e) { return e.path == path && (e.flags & bits) == bits; });
        });
    }

    // Every flag of the path, OR-ed over all its events.
    unsigned flags_of(const std::string& path) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stays 0 for a path that was never reported.
        unsigned all = 0;
        for (const auto& e : events_)
            if (e.path == path)
                all |= e.flags;
        return all;
    }

    // Returns a copy taken under the lock, so a case can walk through it while the stream's thread
    // goes on adding events.
    std::vector<fs_event> events() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

    // Holds one id per delivered batch, not per event, so its size is also the number of callbacks
    // so far.
    std::vector<std::thread::id> callback_threads() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }
    // Gives the thread's id only while it runs unjoined; before run() it is the default id that
    // stands for no thread.
    std::thread::id run_thread() const { return thread_.get_id(); }

private:
    // The stream's callback. Events and thread id are stored under one lock, so a waiter woken by
    // this batch sees the whole of it.
    void receive(const fs_event_batch& batch)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.insert(events_.end(), batch.begin(), batch.end());
        threads_.push_back(std::this_thread::get_id());
        arrived_.notify_all();
    }

    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<fs_event> events_;
    std::vector<std::thread::id> threads_;
    // Declared after the mutex, the condition and the vectors that its callback writes to: they
    // are built before the stream and destroyed after it.
    platform::inotify_event_stream stream_;
    bool opened_ = false;
    std::thread thread_;
};

// A last change whose arrival proves every earlier one was delivered
// (one inotify queue keeps its order).
void settle(running_stream& watched, const std::string& root)
{
    const std::string marker = root + "/zz-settle";
    write_file(marker, "x");
    // A failed ASSERT leaves only this helper, not the case that called it; the case is then
    // marked as failed but carries on.
    ASSERT_TRUE(watched.wait_for(marker, flags::item_created));
}

// The slash is part of the prefix, so the folder itself does not count and neither does a
// neighbour whose name starts the same: for "/r/link", "/r/link/f" is below it but "/r/link2" is
// not.
bool any_below(const std::vector<fs_event>& events, const std::string& folder)
{
    return std::any_of(events.begin(), events.end(),
                       [&](const fs_event& e) { return e.path.rfind(folder + "/", 0) == 0; });
}

} // namespace

TEST(FsEventStream, NewFileIsOneCreatedAndModifiedFileWord)
{
    TempDir root;
    running_stream watched(root.path());
    ASSERT_TRUE(watched.opened());
    write_file(root.child("a.txt"), "hello");
    // The write comes after the creation in the queue, so once item_modified is here item_created
    // must be too, whether in the same event or an earlier one. flags_of() joins both cases.
    ASSERT_TRUE(watched.wait_for(root.child("a.txt"), flags::item_modified));
    const unsigned word = watched.flags_of(root.child("a.txt"));
    EXPECT_TRUE(word & flags::item_created);
    EXPECT_TRUE(word & flags::item_is_file);
    EXPECT_FALSE(word & flags::item_is_dir);
}

TEST(FsEventStream, RenameReportsBothPathsAsRenamed)
{
    TempDir root;
    // Written before the stream opens, so its creation is not reported and the old path's event
    // can be expected at index 0.
    write_file(root.child("a.txt"), "x");
    running_stream watched(root.path());
    fs::rename(root.child("a.txt"), root.child("b.txt"));
    ASSERT_TRUE(watched.wait_for(root.child("b.txt"), flags::item_renamed | flags::item_is_file));
    // The order matters as well as the content: the old path comes first, then the new one, and
    // the old path carries the file flag although nothing is left there to look at.
    const auto events = watched.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(root.child("a.txt"), events[0].path);
    EXPECT_EQ(flags::item_renamed | flags::item_is_file, events[0].flags);
    EXPECT_EQ(root.child("b.txt"), events[1].path);
}

TEST(FsEventStream, DeletionAndRemovedFolder)
{
    TempDir root;
    write_file(root.child("gone.txt"), "x");
    fs::create_directory(root.child("empty"));
    running_stream watched(root.path());
    fs::remove(root.child("gone.txt"));
    fs::remove(root.child("empty"));
    // The folder is removed last, so its event proves that the deletion of gone.txt was delivered
    // before it. The exact comparison below then also rules out stray flags such as item_created.
    ASSERT_TRUE(watched.wait_for(root.child("empty"), flags::item_removed | flags::item_is_dir));
    EXPECT_EQ(flags::item_removed | flags::item_is_file, watched.flags_of(root.child("gone.txt")));
}

TEST(FsEventStream, NewFoldersAreWatchedAtEveryDepth)
{
    TempDir root;
    running_stream watched(root.path());
    fs::create_directories(root.child("a/b"));
    ASSERT_TRUE(watched.wait_for(root.child("a"), flags::item_created | flags::item_is_dir));
    // b may have been made before a's watch: the stream watches it all the same.
    const std::string deep = root.child("a/b/deep.txt");
    // Three watches are the root, a and a/b. The loop gives them up to 50 times 20 ms, about one
    // second, and goes on in either case: the wait for the deep file decides the result.
    for (int attempt = 0; attempt < 50 && watched.stream().watch_count() < 3; ++attempt)
        std::this_thread::sleep_for(20ms);
    write_file(deep, "x");
    EXPECT_TRUE(watched.wait_for(deep, flags::item_created | flags::item_is_file));
}

TEST(FsEventStream, WatchesFollowAFolderMovedInsideTheTree)
{
    TempDir root;
    fs::create_directories(root.child("A/Docs/sub"));
    fs::create_directory(root.child("B"));
    running_stream watched(root.path());
    fs::rename(root.child("A/Docs"), root.child("B/Docs"));
    ASSERT_TRUE(watched.wait_for(root.child("B/Docs"), flags::item_renamed | flags::item_is_dir));
    // An exact match: the old path is reported as renamed and nothing else, in particular not as
    // removed.
    EXPECT_EQ(flags::item_renamed | flags::item_is_dir, watched.flags_of(root.child("A/Docs")));
    // The watch on sub was placed while it was still A/Docs/sub. The file must be reported under
    // the new path, so the move has to rename the folders below the moved one as well.
    write_file(root.child("B/Docs/sub/new.txt"), "x");
    ASSERT_TRUE(watched.wait_for(root.child("B/Docs/sub/new.txt"), flags::item_created));
    EXPECT_FALSE(any_below(watched.events(), root.child("A/Docs")));
}

TEST(FsEventStream, AFolderMovedOutIsNoLongerReported)
{
    TempDir root;
    TempDir outside;
    fs::create_directories(root.child("out/inner"));
    running_stream watched(root.path());
    // Three at this point: the root, out and out/inner.
    const std::size_t before = watched.stream().watch_count();
    fs::rename(root.child("out"), outside.child("out"));
    ASSERT_TRUE(watched.wait_for(root.child("out"), flags::item_renamed | flags::item_is_dir));
    // Written only after the move was reported. A watch follows the folder itself and not its
    // path, so one left in place would still see this file and report it under the old path.
    write_file(outside.child("out/inner/later.txt"), "x");
    settle(watched, root.path());
    EXPECT_FALSE(any_below(watched.events(), root.child("out")));
    // The watches on out and out/inner are gone, which leaves the root's.
    EXPECT_EQ(before - 2, watched.stream().watch_count());
}

TEST(FsEventStream, ATreeMovedInIsWatchedWhole)
{
    TempDir root;
    TempDir outside;
    fs::create_directories(outside.child("tree/x/y"));
    running_stream watched(root.path());
    // The kernel sends a record for tree alone, none for x or y. The stream has to walk the
    // arrived tree to find the folders to watch.
    fs::rename(outside.child("tree"), root.child("tree"));
    ASSERT_TRUE(watched.wait_for(root.child("tree"), flags::item_renamed | flags::item_is_dir));
    write_file(root.child("tree/x/y/f.txt"), "x");
    EXPECT_TRUE(watched.wait_for(root.child("tree/x/y/f.txt"), flags::item_created));
}

TEST(FsEventStream, LinksAreReportedButNeverFollowed)
{
    TempDir root;
    TempDir outside;
    fs::create_directory(outside.child("target"));
    // One link exists before the stream opens and the other is made while it runs, so both the
    // first walk and the handling of new entries are covered.
    fs::create_directory_symlink(outside.child("target"), root.child("link"));
    running_stream watched(root.path());
    write_file(outside.child("target/secret.txt"), "x");
    fs::create_symlink(outside.child("target"), root.child("link2"));
    ASSERT_TRUE(watched.wait_for(root.child("link2"), flags::item_created | flags::item_is_symlink));
    // Nothing is expected from the target folder, and an absence can only be judged once a later
    // change has come through.
    settle(watched, root.path());
    EXPECT_FALSE(any_below(watched.events(), root.child("link")));
    EXPECT_EQ(1u, watched.stream().watch_count()); // the root alone
}

TEST(FsEventStream, RootRemovedIsReportedAsRootChanged)
{
    TempDir parent;
    const std::string root = parent.child("root");
    fs::create_directory(root);
    running_stream watched(root);
    fs::remove(root);
    EXPECT_TRUE(watched.wait_for(root, flags::root_changed));
}

TEST(FsEventStream, InjectedBatchesArriveOnTheRunThread)
{
    TempDir root;
    running_stream watched(root.path());
    const fs_event_batch batch{{root.child("x"), flags::item_created | flags::item_is_dir},
                               {root.child("y"), flags::item_renamed | flags::item_is_file}};
    // Called from the test's thread while the callback must still run on the stream's own. Neither
    // path exists on disk, so the events can only come from this call.
    watched.stream().inject(batch);
    ASSERT_TRUE(watched.wait_for(root.child("y"), flags::item_renamed | flags::item_is_file));
    const auto events = watched.events();
    // Exactly the two injected events, in the order given. Waiting for y, the last of them, is
    // enough to know that x is here.
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(batch[0].flags, events[0].flags);
    for (const auto& id : watched.callback_threads())
        EXPECT_EQ(watched.run_thread(), id);
}

TEST(FsEventStream, LatencyGathersChangesIntoOneBatch)
{
    TempDir root;
    running_stream watched(root.path(), 300ms);
    for (int i = 0; i < 5; ++i)
        write_file(root.child("f" + std::to_string(i)), "x");
    ASSERT_TRUE(watched.wait_for(root.child("f4"), flags::item_created));
    // One thread id is stored per callback, so a size of 1 means that all five files came in a
    // single batch. This relies on the five writes fitting into the 300 ms.
    EXPECT_EQ(1u, watched.callback_threads().size());
}

// A file kept open for writing until the end of the case.
class open_file
{
public:
    // Creates the file without writing or closing it, so the stream gets no end of writing to go
    // by.
    void open(const std::string& path) { fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600); }
    ~open_file()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

private:
    // Negative until open() succeeds, so that rows which never open a file close nothing.
    int fd_ = -1;
};

// A change made while the stream does not run yet, and what it reports.
struct held_change
{
    std::string name;
    // Each row uses only the arguments it needs. The file goes into kept because a local one would
    // be closed when the function returns, which is the very thing that row must avoid.
    std::function<void(const TempDir& root, platform::inotify_event_stream& stream, open_file& kept)> make;
    std::string path; // below the root
    // All of these must be reported for the path; further flags are allowed.
    unsigned bits;
};

class HeldChange : public ::testing::TestWithParam<held_change>
{
};

TEST_P(HeldChange, IsHeldUntilTheCallbackHasIt)
{
    const held_change& row = GetParam();
    TempDir root;
    // Made before the stream opens, so that it gives the deletion row something to remove without
    // making holds_events() true by itself.
    write_file(root.child("old.txt"), "x");
    // Declared before the stream, so it is closed only after the stream's thread has ended.
    open_file kept;
    running_stream watched(root.path(), 0ms, false);
    ASSERT_TRUE(watched.opened());
    EXPECT_FALSE(watched.stream().holds_events());
    row.make(root, watched.stream(), kept);
    // Not running: nothing can have left it.
    EXPECT_TRUE(watched.stream().holds_events());
    watched.run();
    const std::string path = root.child(row.path);
    bool held = true;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (held && std::chrono::steady_clock::now() < deadline) {
        // Asked before the flags are read, and the order matters. Once the answer is false the
        // flags must already be there; read the other way round, a delivery between the two calls
        // would look like a missing event.
        held = watched.stream().holds_events();
        if (!held)
            EXPECT_EQ(row.bits, watched.flags_of(path) & row.bits) << "reported quiet before delivering";
        else
            std::this_thread::yield();
    }
    EXPECT_FALSE(held);
}

INSTANTIATE_TEST_SUITE_P(
    FsEventStream, HeldChange,
    ::testing::Values(
        held_change{"NewFile",
                    [](const TempDir& root, auto&, auto&) { write_file(root.child("new.txt"), "x"); },
                    "new.txt", flags::item_created | flags::item_is_file},
        held_change{"NewFileStillBeingWritten",
                    [](const TempDir& root, auto&, open_file& kept) { kept.open(root.child("open.txt")); },
                    "open.txt", flags::item_created | flags::item_is_file},
        held_change{"Deletion", [](const TempDir& root, auto&, auto&) { fs::remove(root.child("old.txt")); },
                    "old.txt", flags::item_removed},
        held_change{"Injected",
                    [](const TempDir& root, platform::inotify_event_stream& stream, auto&) {
                        // The path does not exist on disk: an injected event has to count as held
                        // like one read from the queue.
                        stream.inject({{root.child("told"), flags::item_modified | flags::item_is_file}});
                    },
                    "told", flags::item_modified}),
    ruvedtest::CaseName());

// Thousands of changes queued before the first read: read in few large
// reads, each file once, with what the disk showed after its last record.
TEST(FsEventStream, ABurstQueuedBeforeTheFirstReadIsReportedWhole)
{
    TempDir root;
    running_stream watched(root.path(), 0ms, false);
    ASSERT_TRUE(watched.opened());
    // With 4000 files, many records wait in the queue before the thread makes its first read.
    constexpr int count = 4000;
    for (int i = 0; i < count; ++i)
        write_file(root.child("f" + std::to_string(i)), "12345");
    watched.run();
    settle(watched, root.path());
    std::map<std::string, int> reports;
    for (const fs_event& e : watched.events()) {
        // The marker is not one of the counted files, and its single byte would fail the size
        // check.
        if (e.path == root.child("zz-settle"))
            continue;
        ++reports[e.path];
        // Exact flags on each event, so creation and writing must have been joined into one
        // report. A file split over two events would fail here and again in the count below.
        EXPECT_EQ(flags::item_created | flags::item_modified | flags::item_is_file, e.flags) << e.path;
        EXPECT_TRUE(e.look.looked && e.look.present && S_ISREG(e.look.mode)) << e.path;
        EXPECT_EQ(5u, e.look.size) << e.path;
    }
    // Together with the count of one for each path this shows that no file was lost and none
    // reported twice.
    EXPECT_EQ(static_cast<std::size_t>(count), reports.size());
    for (const auto& [path, times] : reports)
        EXPECT_EQ(1, times) << path;
}

// Changes coming one by one are read a few at a time: after a read that
// found records the queue is left alone for a moment, so the thread does not
// wake for each record. The reads are at least that moment apart.
TEST(FsEventStream, ChangesComingOneByOneAreReadAFewAtATime)
{
    TempDir root;
    constexpr int count = 40;
    // Made before the stream opens, so that only the removals below put records in the queue.
    for (int i = 0; i < count; ++i)
        write_file(root.child("f" + std::to_string(i)), "x");
    running_stream watched(root.path());
    ASSERT_TRUE(watched.opened());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        fs::remove(root.child("f" + std::to_string(i)));
        // Spreads the removals over at least 4 ms (40 times 100 microseconds); without the pause
        // they could all be taken in one or two reads and the limit would prove little.
        std::this_thread::sleep_for(100us);
    }
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(watched.wait_for(root.child("f" + std::to_string(i)), flags::item_removed)) << i;
    const double elapsed_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const std::size_t reads = watched.stream().queue_reads();
    EXPECT_GE(reads, 1u);
    // Allows one read for every 2 ms that passed, plus the first one: over 20 ms at most 11 reads
    // for the 40 removals. The limit grows with the measured time, so a slow machine does not fail
    // it.
    EXPECT_LE(static_cast<double>(reads), elapsed_ms / 2 + 1) << "over " << elapsed_ms << " ms";
}

TEST(FsEventStream, MissingRootDoesNotOpen)
{
    TempDir parent;
    platform::inotify_event_stream stream(parent.child("none"), [](const fs_event_batch&) {});
    EXPECT_FALSE(stream.open());
    // A run() after a failed open() must return false at once instead of waiting for events.
    EXPECT_FALSE(stream.run());
}

TEST(FsEventStream, StopBeforeRunReturnsAtOnce)
{
    TempDir root;
    platform::inotify_event_stream stream(root.path(), [](const fs_event_batch&) { ADD_FAILURE(); });
    // The request to stop must be remembered: run() starts only afterwards and still has to
    // return, with true and without calling back.
    stream.stop();
    EXPECT_TRUE(stream.run());
}

// Raw records fed to the translation, with watches that can be refused.
class InotifyTree : public ::testing::Test
{
protected:
    // Stands in for the kernel's calls to add and remove a watch. Both functions use the fixture's
    // members, so the fixture has to outlive the tree.
    platform::inotify_tree::watch_calls calls()
    {
        return {[this](const std::string& folder, std::uint32_t) {
                    if (refused.count(folder)) {
                        // What inotify_add_watch sets when the user's limit of watches is reached;
                        // a refused folder uses up no number.
                        errno = ENOSPC;
                        return -1;
                    }
                    added.push_back(folder);
                    // Numbers are given in the order of the requests. Unlike the kernel, which
                    // returns the existing number for a folder already watched, this gives a new
                    // one each time, so a needless second watch shows up in the numbers.
                    return next_watch++;
                },
                [this](int watch) { removed.push_back(watch); }};
    }

    // Appends one record laid out as a read from inotify returns it: the header, then the name
    // filled up with zero bytes. Several calls on one buffer make up one read.
    static void record(std::vector<char>& buffer, int watch, std::uint32_t mask, std::uint32_t cookie,
                       const std::string& name)
    {
        inotify_event header{};
        header.wd = watch;
        header.mask = mask;
        header.cookie = cookie;
        // The name is rounded up to a multiple of 16 with room for at least one zero byte: "a"
        // takes 16 bytes, a name of 16 letters takes 32, and an empty name takes none, as in
        // records about the watched folder itself.
        header.len = name.empty() ? 0 : static_cast<std::uint32_t>((name.size() / 16 + 1) * 16);
        const std::size_t at = buffer.size();
        buffer.resize(at + sizeof header + header.len, '\0');
        std::memcpy(buffer.data() + at, &header, sizeof header);
        std::memcpy(buffer.data() + at + sizeof header, name.data(), name.size());
    }

    TempDir root;
    std::set<std::string> refused;
    std::vector<std::string> added;
    std::vector<int> removed;
    // The root is watched first and so gets 1, the number the cases use for records about its
    // direct entries.
    int next_watch = 1;
};

TEST_F(InotifyTree, OverflowAsksForAScanOfTheRoot)
{
    platform::inotify_tree tree(root.path(), calls());
    fs_event_batch out;
    ASSERT_TRUE(tree.watch_all(out));
    std::vector<char> buffer;
    // The kernel reports a full queue with watch -1 and no name, so the record belongs to no
    // folder and only the root can stand for what was lost.
    record(buffer, -1, IN_Q_OVERFLOW, 0, "");
    tree.translate(buffer.data(), static_cast<ssize_t>(buffer.size()), out);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(root.path(), out[0].path);
    EXPECT_TRUE(out[0].flags & flags::must_scan_subdirs);
}

TEST_F(InotifyTree, AFolderOverTheWatchLimitAsksForItsScan)
{
    fs::create_directories(root.child("a/full"));
    refused.insert(root.child("a/full"));
    platform::inotify_tree tree(root.path(), calls());
    fs_event_batch out;
    ASSERT_TRUE(tree.watch_all(out));
    EXPECT_TRUE(tree.limit_reached());
    // The root and a. A refusal does not make watch_all() fail; the folder left out is put in the
    // batch with a request for its scan instead.
    EXPECT_EQ(2u, tree.watch_count());
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(root.child("a/full"), out[0].path);
    EXPECT_EQ(flags::must_scan_subdirs | flags::item_is_dir, out[0].flags);
}

TEST_F(InotifyTree, RefusedFoldersAreTriedAgainAndReportedWhileStillRefused)
{
    fs::create_directories(root.child("a/full/deep"));
    refused.insert(root.child("a/full"));
    platform::inotify_tree tree(root.path(), calls());
    fs_event_batch out;
    ASSERT_TRUE(tree.watch_all(out));
    ASSERT_TRUE(tree.has_unwatched());
    // Emptied so that the count below covers the retry alone and not the report already made by
    // watch_all().
    out.clear();
    tree.retry_unwatched(out); // still refused
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(root.child("a/full"), out[0].path);
    EXPECT_TRUE(tree.has_unwatched());
    refused.clear(); // watches freed elsewhere
    out.clear();
    tree.retry_unwatched(out);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(tree.has_unwatched());
    // The root, a, a/full and a/full/deep: a retry that succeeds also watches what lies below the
    // folder, and adds nothing to the batch.
    EXPECT_EQ(4u, tree.watch_count());
}

TEST_F(InotifyTree, AMoveAwayWithoutArrivalDropsTheWatchesBelow)
{
    fs::create_directories(root.child("a/b"));
    platform::inotify_tree tree(root.path(), calls());
    fs_event_batch out;
    ASSERT_TRUE(tree.watch_all(out));
    ASSERT_EQ(3u, tree.watch_count());
    std::vector<char> buffer;
    // Watch 1 is the root's, so this says that a left the root. The cookie 7 would link it to an
    // arrival, which never comes here.
    record(buffer, 1, IN_MOVED_FROM | IN_ISDIR, 7, "a");
    tree.translate(buffer.data(), static_cast<ssize_t>(buffer.size()), out);
    // Its arrival could still open the next read.
    EXPECT_EQ(3u, tree.watch_count());
    buffer.clear();
    record(buffer, 2, IN_CREATE, 0, "late-in-the-old-place");
    tree.translate(buffer.data(), static_cast<ssize_t>(buffer.size()), out);
    // The next read did not bring the arrival, so the watches on a and a/b are given back. The
    // record from the old place, sent by a's watch, adds no report: the only one left is the move
    // itself.
    EXPECT_EQ(1u, tree.watch_count());
    EXPECT_EQ(2u, removed.size());
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(root.child("a"), out[0].path);
}

TEST_F(InotifyTree, AnArrivalInTheNextReadMovesTheWatches)
{
    fs::create_directories(root.child("a/b"));
    fs::create_directories(root.child("c"));
    platform::inotify_tree tree(root.path(), calls());
    fs_event_batch out;
    ASSERT_TRUE(tree.watch_all(out));
    const std::size_t watched = tree.watch_count();
    std::vector<char> first, second;
    record(first, 1, IN_MOVED_FROM | IN_ISDIR, 9, "a");
    tree.translate(first.data(), static_cast<ssize_t>(first.size()), out);
    // Done on disk before the arrival is translated, so that the tree finds the folder in its new
    // place.
    fs::rename(root.child("a"), root.child("c/a"));
    int c_watch = -1;
    // The number of c is looked up because a and c may be listed in either order, and the numbers
    // follow that order.
    for (int wd = 1; wd < next_watch; ++wd)
        if (tree.folder_of(wd) == root.child("c"))
            c_watch = wd;
    ASSERT_NE(-1, c_watch);
    // The same cookie, 9, as in the first read is what makes this the other half of that move.
    record(second, c_watch, IN_MOVED_TO | IN_ISDIR, 9, "a");
    tree.translate(second.data(), static_cast<ssize_t>(second.size()), out);
    EXPECT_EQ(watched, tree.watch_count());
    // No watch was removed and the count is the same, so the existing watches were renamed in
    // place. The loop below checks that this reached a/b, one level under the moved folder.
    EXPECT_TRUE(removed.empty());
    bool moved = false;
    for (int wd = 1; wd < next_watch; ++wd)
        moved = moved || tree.folder_of(wd) == root.child("c/a/b");
    EXPECT_TRUE(moved);
}

// A report carries the look taken after its last record; a folder's is
// not taken, and a record without one leaves the report without one.
TEST_F(InotifyTree, AReportCarriesTheLookAfterItsLastRecord)
{
    platform::inotify_tree tree(root.path(), calls());
    fs_event_batch out;
    ASSERT_TRUE(tree.watch_all(out));
    write_file(root.child("placed"), "first");
    std::vector<char> buffer;
    // An arrival whose cookie has no departure before it: the file came from outside the tree and
    // is reported as renamed at its new path only.
    record(buffer, 1, IN_MOVED_TO, 3, "placed");
    tree.translate(buffer.data(), static_cast<ssize_t>(buffer.size()), out);
    ASSERT_EQ(1u, out.size());
    EXPECT_TRUE(out[0].look.looked && out[0].look.present);
    EXPECT_EQ(5u, out[0].look.size);
    write_file(root.child("placed"), "written after");
    // Only the raw buffer is emptied. The batch keeps its report, so the next record joins it and
    // the count stays at one.
    buffer.clear();
    record(buffer, 1, IN_MODIFY, 0, "placed");
    tree.translate(buffer.data(), static_cast<ssize_t>(buffer.size()), out);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(flags::item_renamed | flags::item_modified | flags::item_is_file, out[0].flags);
    // The length of "written after". The 5 bytes seen by the first look have been replaced, not
    // kept.
    EXPECT_EQ(13u, out[0].look.size);
    ASSERT_EQ(0, ::unlink(root.child("placed").c_str()));
    buffer.clear();
    record(buffer, 1, IN_DELETE, 0, "placed");
    fs::create_directory(root.child("made"));
    record(buffer, 1, IN_CREATE | IN_ISDIR, 0, "made");
    tree.translate(buffer.data(), static_cast<ssize_t>(buffer.size()), out);
    ASSERT_EQ(2u, out.size());
    // The file was looked for and found missing, which differs from not having looked at all, as
    // for the folder in the next report.
    EXPECT_TRUE(out[0].look.looked);
    EXPECT_FALSE(out[0].look.present);
    EXPECT_FALSE(out[1].look.looked);
}

TEST_F(InotifyTree, ATruncatedRecordIsIgnored)
{
    platform::inotify_tree tree(root.path(), calls());
    fs_event_batch out;
    ASSERT_TRUE(tree.watch_all(out));
    std::vector<char> buffer;
    record(buffer, 1, IN_CREATE, 0, "complete");
    record(buffer, 1, IN_CREATE, 0, "cut-short-name");
    // Each record takes 32 bytes, 16 for the header and 16 for the name, so 64 become 60. The
    // second header still announces 16 bytes of name while only 12 follow; it must be dropped
    // without losing the record before it.
    buffer.resize(buffer.size() - 4);
    tree.translate(buffer.data(), static_cast<ssize_t>(buffer.size()), out);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(root.child("complete"), out[0].path);
}

// Reports of new files and folders while they wait in the batch.
class InotifyTreeHold : public InotifyTree
{
protected:
    void SetUp() override { ASSERT_TRUE(tree.watch_all(out)); }
    // One call stands for one read of the queue. Records that should arrive in separate reads need
    // separate calls.
    void feed(std::initializer_list<std::tuple<int, std::uint32_t, std::uint32_t, std::string>> records)
    {
        std::vector<char> buffer;
        for (const auto& [watch, mask, cookie, name] : records)
            record(buffer, watch, mask, cookie, name);
        tree.translate(buffer.data(), static_cast<ssize_t>(buffer.size()), out);
    }
    // Returns -1 when no watch handed out so far belongs to the folder.
    int watch_of(const std::string& folder) const
    {
        for (int wd = 1; wd < next_watch; ++wd)
            if (tree.folder_of(wd) == folder)
                return wd;
        return -1;
    }
    static std::vector<std::string> paths(const fs_event_batch& batch)
    {
        std::vector<std::string> out;
        for (const auto& e : batch)
            out.push_back(e.path);
        return out;
    }

    // A member of the derived fixture, so it is built after the base's root and watch lists, which
    // calls() refers to, and destroyed before them.
    platform::inotify_tree tree{root.path(), calls()};
    fs_event_batch out;
    using clock = platform::inotify_tree::clock;
    static constexpr unsigned new_file = flags::item_created | flags::item_modified | flags::item_is_file;
};

TEST_F(InotifyTreeHold, ANewFileWaitsForTheEndOfItsWritingWhichJoinsIt)
{
    feed({{1, IN_CREATE, 0, "f"},
          {1, IN_CREATE, 0, "g"},
          {1, IN_MODIFY, 0, "f"},
          {1, IN_CLOSE_WRITE, 0, "f"}});
    // What is not ready stays in the batch, which is why the later records for g can still join
    // its report.
    EXPECT_TRUE(tree.take_ready(out, clock::now()).empty()); // f just closed, g still open
    feed({{1, IN_MODIFY, 0, "g"}, {1, IN_CLOSE_WRITE, 0, "g"}});
    // A time in the future is passed in place of waiting: by then the settling time after the last
    // close is over for both files.
    const auto ready = tree.take_ready(out, clock::now() + platform::inotify_tree::settle);
    ASSERT_EQ((std::vector<std::string>{root.child("f"), root.child("g")}), paths(ready));
    EXPECT_EQ(new_file, ready[0].flags);
    EXPECT_EQ(new_file, ready[1].flags);
    EXPECT_TRUE(out.empty());
    // With nothing held there is no time to wake for, which is expressed as the largest time
    // point.
    EXPECT_EQ(clock::time_point::max(), tree.next_release());
}

TEST_F(InotifyTreeHold, AFileLeftOpenGoesOutAfterTheHoldAndItsLaterWritesFollow)
{
    feed({{1, IN_CREATE, 0, "log"}, {1, IN_CREATE, 0, "after"}});
    EXPECT_TRUE(tree.take_ready(out, clock::now()).empty());
    EXPECT_LE(tree.next_release(), clock::now() + platform::inotify_tree::open_hold);
    // Held in order: nothing after it goes out before it.
    const auto ready = tree.take_ready(out, clock::now() + platform::inotify_tree::open_hold);
    EXPECT_EQ((std::vector<std::string>{root.child("log"), root.child("after")}), paths(ready));
    // The first report has already gone out, so this write cannot join it. It starts a new one
    // that says modified but no longer created.
    feed({{1, IN_MODIFY, 0, "log"}});
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(flags::item_modified | flags::item_is_file, out[0].flags);
}

TEST_F(InotifyTreeHold, TheNextReleaseIsTheFirstHeldFilesEvenWhenALaterOneSettlesSooner)
{
    // "open" is still written: it holds the batch up to open_hold, and
    // "closed" behind it cannot go out sooner. Waking at the latter's settle
    // would find nothing to hand out, again and again until the former's.
    feed({{1, IN_CREATE, 0, "open"}, {1, IN_CREATE, 0, "closed"}, {1, IN_CLOSE_WRITE, 0, "closed"}});
    // Late enough for "closed" on its own, yet before the open_hold of "open" is over.
    const auto settled = clock::now() + 2 * platform::inotify_tree::settle;
    EXPECT_TRUE(tree.take_ready(out, settled).empty());
    EXPECT_GT(tree.next_release(), settled);
    EXPECT_LE(tree.next_release(), clock::now() + platform::inotify_tree::open_hold);
    const auto ready = tree.take_ready(out, clock::now() + platform::inotify_tree::open_hold);
    EXPECT_EQ((std::vector<std::string>{root.child("open"), root.child("closed")}), paths(ready));
    EXPECT_EQ(clock::time_point::max(), tree.next_release());
}

TEST_F(InotifyTreeHold, ANewFileDeletedAndMadeAgainIsHeldUnderItsLaterReportOnly)
{
    feed({{1, IN_CREATE, 0, "f"},
          {1, IN_CLOSE_WRITE, 0, "f"},
          {1, IN_CREATE, 0, "g"},
          {1, IN_CLOSE_WRITE, 0, "g"},
          {1, IN_DELETE, 0, "f"},
          {1, IN_CREATE, 0, "f"}});
    // The first "f" and "g" are settled; the "f" made again is still written
    // and holds what follows it only.
    const auto ready = tree.take_ready(out, clock::now() + 2 * platform::inotify_tree::settle);
    EXPECT_EQ((std::vector<std::string>{root.child("f"), root.child("g")}), paths(ready));
    // The deletion and the second creation share this one report. It stays in the batch because
    // the new "f" has not been closed.
    ASSERT_EQ(1u, out.size());
    EXPECT_TRUE(out[0].flags & flags::item_removed);
    EXPECT_GT(tree.next_release(), clock::now() + 2 * platform::inotify_tree::settle);
    EXPECT_EQ(1u, tree.take_ready(out, clock::now() + platform::inotify_tree::open_hold).size());
    EXPECT_EQ(clock::time_point::max(), tree.next_release());
}

TEST_F(InotifyTreeHold, ANewFileRenamedBeforeItWentOutIsOnlyReportedWhereItArrived)
{
    feed({{1, IN_CREATE, 0, "old-new"}, {1, IN_CLOSE_WRITE, 0, "old-new"}});
    // The usual way of saving through a temporary file: write it, close it, then rename it over
    // the real name. Here the departure ends one read and the arrival comes with the next.
    feed({{1, IN_CREATE, 0, "doc.tmp"}, {1, IN_CLOSE_WRITE, 0, "doc.tmp"}, {1, IN_MOVED_FROM, 3, "doc.tmp"}});
    // The arrival in the next read, over a new file not yet gone out.
    feed({{1, IN_MOVED_TO, 3, "old-new"}});
    const auto ready = tree.take_ready(out, clock::now() + platform::inotify_tree::settle);
    ASSERT_EQ((std::vector<std::string>{root.child("old-new")}), paths(ready));
    // The temporary name is not reported at all, and its creation passes to the name it arrived
    // under. No IN_MODIFY was fed, yet item_modified is expected: a new file that was written and
    // closed counts as modified.
    EXPECT_EQ(new_file | flags::item_renamed, ready[0].flags);
}

TEST_F(InotifyTreeHold, ANewFileMovedOutIsReportedAsBefore)
{
    feed({{1, IN_CREATE, 0, "t"}, {1, IN_CLOSE_WRITE, 0, "t"}, {1, IN_MOVED_FROM, 4, "t"}});
    EXPECT_TRUE(tree.take_ready(out, clock::now()).empty()); // its arrival may come
    // Once the settling time is over without an arrival, the file is reported at its old path,
    // with the rename flag added to those of its creation.
    const auto ready = tree.take_ready(out, clock::now() + platform::inotify_tree::settle);
    ASSERT_EQ((std::vector<std::string>{root.child("t")}), paths(ready));
    EXPECT_EQ(new_file | flags::item_renamed, ready[0].flags);
}

TEST_F(InotifyTreeHold, ANewFolderIsListedOnceWithEveryEntry)
{
    fs::create_directories(root.child("new/sub"));
    write_file(root.child("new/a.txt"), "x");
    write_file(root.child("new/sub/b.txt"), "x");
    // Everything below new is already on disk, so this one record makes the tree watch new and
    // new/sub and list their entries by itself.
    feed({{1, IN_CREATE | IN_ISDIR, 0, "new"}});
    const int new_watch = watch_of(root.child("new"));
    ASSERT_NE(-1, new_watch);
    ASSERT_NE(-1, watch_of(root.child("new/sub")));
    // The system's own reports of entries made after the watch and before
    // the listing, read in the same pass over the queue.
    feed({{new_watch, IN_CREATE, 0, "a.txt"},
          {new_watch, IN_MODIFY, 0, "a.txt"},
          {new_watch, IN_CREATE | IN_ISDIR, 0, "sub"},
          {new_watch, IN_MOVED_TO, 8, "moved-in"}});
    // Marks the end of that pass over the queue. The close of a.txt fed after it must still join
    // the existing report and not add a second one.
    tree.queue_drained();
    feed({{new_watch, IN_CLOSE_WRITE, 0, "a.txt"}});
    const auto ready = tree.take_ready(out, clock::now() + platform::inotify_tree::settle);
    std::vector<std::string> got = paths(ready);
    // The order in which a folder's entries are listed is not fixed, so the paths are compared
    // sorted. b.txt is among them although no record named it: it comes from the listing alone.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(
        (std::vector<std::string>{root.child("new"), root.child("new/a.txt"), root.child("new/moved-in"),
                                  root.child("new/sub"), root.child("new/sub/b.txt")}),
        got);
    // The folder goes out before its content. It was itself announced by a record, so it is not
    // marked as listed, while sub, found inside it, carries both marks.
    ASSERT_EQ(root.child("new"), ready[0].path);
    EXPECT_TRUE(ready[0].content_listed);
    EXPECT_FALSE(ready[0].listed);
    for (const auto& e : ready) {
        if (e.path == root.child("new/a.txt")) {
            EXPECT_TRUE(e.listed);
            EXPECT_EQ(new_file, e.flags);
        }
        if (e.path == root.child("new/sub")) {
            EXPECT_TRUE(e.content_listed && e.listed);
        }
        if (e.path == root.child("new/moved-in")) {
            EXPECT_FALSE(e.listed); // not on disk when listed: reported
        }
    }
}

TEST(InotifyWatchLimit, ReadsTheKernelSetting)
{
    // The setting differs between machines, so only a value above zero can be expected.
    EXPECT_GT(platform::inotify_watch_limit(), 0u);
}

} // namespace RUVED_UNITY_ID
