// File rows queued for the folder cache: written together, in the order
// they were queued, before any other operation on the file, and never lost
// at the end of the facade.
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "storage/databasesynchronisation.h"
#include "tests/support/folder_tree_builders.h"
#include "tests/support/reached.h"
#include "tests/support/sqlite_helpers.h"
#include "tests/support/temp_env.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Builds a row of task 1 whose hash follows from its id, so id 7 gets "h7". With local set the row
// goes to LocalFiles, otherwise to RemoteFiles.
cache_file_row row(long long id, const std::string& name, long long parent, bool local = false)
{
    FileInfoCustom file;
    file.id = id;
    file.name = name;
    file.parent_id = parent;
    file.hash = "h" + std::to_string(id);
    return cache_file_row::of(file, 1, local);
}

// Gives each test its own home folder and a cache that holds folder 10 on both sides. The home is
// a member, so it exists before SetUp opens the cache and is destroyed only after TearDown has
// closed it.
class QueuedRows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // File rows need their parent folder in the file, or the foreign key refuses them. Folder
        // 10 is therefore saved twice, once for remote rows and once for local ones.
        const std::unique_ptr<FolderInfoCustom> root(ruvedtest::root_with_child(10, "A"));
        ASSERT_TRUE(facade()->add_folder(root.get(), 1, false, true, false));
        ASSERT_TRUE(facade()->add_folder(root.get(), 1, true, true, false));
    }
    void TearDown() override { databasesynchronisation::dispose(); }

    // Fetches the instance on every call, so a call after dispose() would start a new facade.
    // Tests that end the facade themselves take path() beforehand.
    static databasesynchronisation* facade() { return databasesynchronisation::get_instance(); }
    std::vector<std::string> remote_names() const
    {
        // Reads the file past the facade, because a facade operation might write the queue first
        // and hide whether rows were still waiting. The order by id keeps comparisons independent
        // of the order of writing.
        return ruvedtest::SqliteFile(path()).column("SELECT name FROM RemoteFiles ORDER BY id");
    }
    std::string path() const { return facade()->folders_cache_path(); }

    ruvedtest::FakeHome home;
};

TEST_F(QueuedRows, WaitUntilAWriteAndAreThenInTheFile)
{
    std::vector<cache_file_row> rows;
    rows.push_back(row(1, "a", 10));
    rows.push_back(row(1, "a", 10, true));
    const std::uint64_t ticket = facade()->queue_files(std::move(rows));
    // Queuing alone leaves the file untouched; the write asked for with the ticket brings both
    // rows in.
    EXPECT_TRUE(remote_names().empty());
    EXPECT_TRUE(facade()->write_queued_files(ticket));
    EXPECT_EQ(remote_names(), std::vector<std::string>{"a"});
    EXPECT_EQ(ruvedtest::SqliteFile(path()).column("SELECT name FROM LocalFiles"),
              std::vector<std::string>{"a"});
}

TEST_F(QueuedRows, AnyLaterOperationOnTheFileWritesThemFirst)
{
    std::vector<cache_file_row> rows;
    rows.push_back(row(1, "a", 10));
    // The ticket is dropped on purpose: no one waits for this row, so only the delete that follows
    // can bring it into the file.
    facade()->queue_files(std::move(rows));
    // Deleted after it was queued: the queued row must not come back later.
    EXPECT_TRUE(facade()->delete_file(1, 1, false));
    std::vector<cache_file_row> other;
    other.push_back(row(2, "b", 10));
    // Had the delete run without writing the queue first, it would have found no row 1, and this
    // write would then have added "a" next to "b".
    EXPECT_TRUE(facade()->write_queued_files(facade()->queue_files(std::move(other))));
    EXPECT_EQ(remote_names(), std::vector<std::string>{"b"});
}

TEST_F(QueuedRows, AWriteTakesOnlyTheRowsQueuedSinceThePreviousOne)
{
    // Each round writes one row and deletes it again. If a write kept its rows in the queue, the
    // round for id 2 would bring f1 back, and the final list would hold more than f4.
    for (const long long id : {1LL, 2LL, 3LL}) {
        std::vector<cache_file_row> rows;
        rows.push_back(row(id, "f" + std::to_string(id), 10));
        EXPECT_TRUE(facade()->write_queued_files(facade()->queue_files(std::move(rows))));
        // Gone from the file: a row of an earlier write must not come back.
        EXPECT_TRUE(facade()->delete_file(id, 1, false));
    }
    std::vector<cache_file_row> last;
    last.push_back(row(4, "f4", 10));
    EXPECT_TRUE(facade()->write_queued_files(facade()->queue_files(std::move(last))));
    EXPECT_EQ(remote_names(), std::vector<std::string>{"f4"});
}

// Both rows have id 1 and wait in the queue together. They are written in queue order, so "new"
// replaces "old", and waiting on the second ticket is enough to have both handled.
TEST_F(QueuedRows, LaterRowsOfTheSameFileWin)
{
    std::vector<cache_file_row> first;
    first.push_back(row(1, "old", 10));
    facade()->queue_files(std::move(first));
    std::vector<cache_file_row> second;
    second.push_back(row(1, "new", 10));
    EXPECT_TRUE(facade()->write_queued_files(facade()->queue_files(std::move(second))));
    EXPECT_EQ(remote_names(), std::vector<std::string>{"new"});
}

TEST_F(QueuedRows, AFailedRowFailsOnlyItsOwnTicket)
{
    std::vector<cache_file_row> orphan;
    orphan.push_back(row(1, "orphan", 999)); // no such folder: the foreign key refuses it
    const std::uint64_t refused = facade()->queue_files(std::move(orphan));
    std::vector<cache_file_row> good;
    good.push_back(row(2, "good", 10));
    const std::uint64_t kept = facade()->queue_files(std::move(good));
    // This write also takes the orphan queued before it. The refusal must neither undo the good
    // row nor change its result, and it has to be remembered until the orphan's own ticket is
    // asked for on the next line.
    EXPECT_TRUE(facade()->write_queued_files(kept));
    EXPECT_FALSE(facade()->write_queued_files(refused));
    EXPECT_EQ(remote_names(), std::vector<std::string>{"good"});
}

TEST_F(QueuedRows, ThreadsFinishingTogetherAllFindTheirRows)
{
    constexpr int threads = 8;
    constexpr int per_thread = 25;
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                // Gives every row its own id: thread 0 uses 1 to 25 and thread 7 uses 176 to 200.
                // No row replaces another, so the file must end with exactly 200.
                const long long id = 1 + t * per_thread + i;
                std::vector<cache_file_row> rows;
                rows.push_back(row(id, "f" + std::to_string(id), 10));
                // One thread's write may already have taken rows queued by others. Their calls
                // must still report success, although they find nothing left to write.
                if (!facade()->write_queued_files(facade()->queue_files(std::move(rows))))
                    ++failures;
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(remote_names().size(), static_cast<std::size_t>(threads * per_thread));
}

TEST_F(QueuedRows, RowsLeftQueuedAreWrittenWhenTheFacadeEnds)
{
    // Taken before dispose(), since path() afterwards would create a new facade, and that could
    // touch the file being checked.
    const std::string file = path();
    std::vector<cache_file_row> rows;
    rows.push_back(row(1, "late", 10));
    facade()->queue_files(std::move(rows));
    databasesynchronisation::dispose();
    EXPECT_EQ(ruvedtest::SqliteFile(file).column("SELECT name FROM RemoteFiles"),
              std::vector<std::string>{"late"});
}

TEST_F(QueuedRows, ReplacingAddFileWritesAtOnce)
{
    FileInfoCustom file;
    file.id = 3;
    file.name = "direct";
    file.parent_id = 10;
    // This call has no ticket: the row is in the file on return, and a refusal comes back as the
    // result of the call itself, as with the missing folder 999 below.
    EXPECT_TRUE(facade()->add_file(&file, 1, false, true));
    EXPECT_EQ(remote_names(), std::vector<std::string>{"direct"});
    file.parent_id = 999;
    EXPECT_FALSE(facade()->add_file(&file, 1, false, true));
}

TEST_F(QueuedRows, TheFolderCacheKeepsAWriteAheadLog)
{
    // SQLite stores the wal mode in the database file, so a separate connection sees what the
    // facade has set.
    EXPECT_EQ(ruvedtest::SqliteFile(path()).column("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

// Stands outside the fixture because it must end the facade and remove the file before a second
// facade opens it. The first instance serves only to learn the path and is disposed of before the
// files are changed.
TEST(FolderCacheLog, ALogLeftBesideAMissingFileIsRemovedBeforeTheFileIsMade)
{
    ruvedtest::FakeHome home;
    const std::string file = databasesynchronisation::get_instance()->folders_cache_path();
    databasesynchronisation::dispose();
    fs::remove(file);
    ruvedtest::write_file(file + "-wal", "stale log of an older file");
    ruvedtest::write_file(file + "-shm", "stale index");
    auto* facade = databasesynchronisation::get_instance();
    // The new facade may have made a log of its own under the same name, so its mere existence is
    // no failure; only the old content still being there is.
    EXPECT_FALSE(fs::exists(file + "-wal") &&
                 ruvedtest::read_file(file + "-wal") == "stale log of an older file");
    const std::unique_ptr<FolderInfoCustom> root(ruvedtest::root_with_child(10, "A"));
    EXPECT_TRUE(facade->add_folder(root.get(), 1, false, true, false));
    EXPECT_TRUE(facade->folderExists(1, 10, false));
    // Ends the facade while the fake home still exists; there is no TearDown here to do it.
    databasesynchronisation::dispose();
}

// Per-file calls of a first synchronisation that change nothing in the file
// leave the rows queued for the download's own write.
TEST_F(QueuedRows, MarkingAFolderForASyncTypeItHoldsLeavesThemQueued)
{
    // Done before queuing, because setting the type is an operation on the file and would write
    // waiting rows.
    ASSERT_TRUE(facade()->setFolderSyncType(1, 10, FolderInfoCustom::Full));
    std::vector<cache_file_row> rows;
    rows.push_back(row(1, "a", 10));
    const std::uint64_t ticket = facade()->queue_files(std::move(rows));
    EXPECT_TRUE(facade()->enableFolderSyncType(1, 10, FolderInfoCustom::Full));
    // Full already includes Files, so this changes nothing and the queue stays as it is.
    EXPECT_TRUE(facade()->enableFolderSyncType(1, 10, FolderInfoCustom::Files));
    EXPECT_TRUE(remote_names().empty());
    EXPECT_EQ(facade()->getFolderSyncType(1, 10), QFlags<FolderInfoCustom::SyncType>(FolderInfoCustom::Full));
    // A bit it lacks is written, the queued rows first.
    EXPECT_TRUE(facade()->enableFolderSyncType(1, 10, FolderInfoCustom::Virtual));
    EXPECT_EQ(remote_names(), std::vector<std::string>{"a"});
    // The row was written by the call for Virtual, not through its ticket, yet the ticket still
    // reports success.
    EXPECT_TRUE(facade()->write_queued_files(ticket));
    EXPECT_EQ(facade()->getFolderSyncType(1, 10), FolderInfoCustom::Full | FolderInfoCustom::Virtual);
}

TEST_F(QueuedRows, ReadingAFoldersSyncTypeLeavesThemQueued)
{
    ASSERT_TRUE(facade()->setFolderSyncType(1, 10, FolderInfoCustom::Partial));
    std::vector<cache_file_row> rows;
    rows.push_back(row(1, "a", 10));
    const std::uint64_t ticket = facade()->queue_files(std::move(rows));
    // The type was written before the row was queued, so the answer can come from the file without
    // the queue being written.
    EXPECT_EQ(facade()->getFolderSyncType(1, 10),
              QFlags<FolderInfoCustom::SyncType>(FolderInfoCustom::Partial));
    EXPECT_TRUE(remote_names().empty());
    EXPECT_TRUE(facade()->write_queued_files(ticket));
    EXPECT_EQ(remote_names(), std::vector<std::string>{"a"});
}

TEST_F(QueuedRows, ACountDownOfNoSelectiveSyncChangeLeavesThemQueued)
{
    std::vector<cache_file_row> rows;
    rows.push_back(row(1, "a", 10));
    facade()->queue_files(std::move(rows));
    // A count of 0 leaves nothing to subtract, so the call succeeds without an operation on the
    // file that would write the queue.
    EXPECT_TRUE(facade()->decrementEventCount(0, 1, true));
    EXPECT_TRUE(remote_names().empty());
}

// A file's guid: from its queued row when one is queued (the queue is
// written first), else read from the file without touching the queue.
TEST_F(QueuedRows, AFileGuidComesFromItsQueuedRowOrFromTheFileWithoutWritingTheOthers)
{
    cache_file_row written = row(1, "written", 10);
    written.file.guid = "guid-written";
    std::vector<cache_file_row> first;
    first.push_back(written);
    ASSERT_TRUE(facade()->write_queued_files(facade()->queue_files(std::move(first))));
    cache_file_row queued = row(2, "queued", 10);
    queued.file.guid = "guid-queued";
    std::vector<cache_file_row> second;
    second.push_back(queued);
    const std::uint64_t ticket = facade()->queue_files(std::move(second));

    // File 1 is no longer queued and file 3 never was. Both lookups go to the file alone, which
    // the next check of the names proves, as "queued" is still absent.
    EXPECT_EQ(facade()->getFileGuid(1, 1, false), "guid-written");
    EXPECT_EQ(facade()->getFileGuid(3, 1, false), "") << "no such file";
    EXPECT_EQ(remote_names(), std::vector<std::string>{"written"}) << "the other file's row stays queued";
    // File 2 has a waiting row, so the lookup writes the queue first and then finds the guid; from
    // here on both names are in the file.
    EXPECT_EQ(facade()->getFileGuid(2, 1, false), "guid-queued");
    EXPECT_EQ(remote_names(), (std::vector<std::string>{"written", "queued"}));
    EXPECT_TRUE(facade()->write_queued_files(ticket));
}

// The guid of a file either side: the remote record's first, else the local
// record's, queued rows included.
TEST_F(QueuedRows, AFileGuidEitherSideIsTheRemoteOneElseTheLocalOne)
{
    struct Case
    {
        const char* name;
        const char* remote; // nullptr: no remote row
        const char* local;  // nullptr: no local row
        bool queued;        // the rows stay queued
        const char* expected;
    };
    const Case cases[] = {
        {"both sides", "guid-remote", "guid-local", false, "guid-remote"},
        {"remote only", "guid-remote", nullptr, false, "guid-remote"},
        {"local only", nullptr, "guid-local", false, "guid-local"},
        {"remote row without guid", "", "guid-local", false, "guid-local"},
        {"local row still queued", nullptr, "guid-queued", true, "guid-queued"},
        {"neither", nullptr, nullptr, false, ""},
    };
    long long id = 100;
    for (const Case& c : cases) {
        // A fresh id for each case, 101 to 106, keeps rows of one case from answering for another.
        ++id;
        std::vector<cache_file_row> rows;
        // Tests the pointer, not the text: an empty string still makes a remote row, one without a
        // guid. That is how the fourth case checks that the lookup goes on to the local record
        // instead of stopping at an empty remote one.
        if (c.remote) {
            rows.push_back(row(id, "r" + std::to_string(id), 10));
            rows.back().file.guid = c.remote;
        }
        if (c.local) {
            rows.push_back(row(id, "l" + std::to_string(id), 10, true));
            rows.back().file.guid = c.local;
        }
        // In the last case the vector is empty, and writing such a ticket must succeed too.
        const std::uint64_t ticket = facade()->queue_files(std::move(rows));
        if (!c.queued) {
            ASSERT_TRUE(facade()->write_queued_files(ticket)) << c.name;
        }
        // Without the side argument the lookup covers both records. For the queued case this has
        // to find a guid that is not yet in the file.
        EXPECT_EQ(facade()->getFileGuid(id, 1).toStdString(), c.expected) << c.name;
        EXPECT_EQ(facade()->getFileGuid(id, 2).toStdString(), "") << c.name << ": another task's file";
    }
}

// The reads of folders' sync types go over a connection of their own: a
// write in progress on the file does not hold them up, and they see every
// write that ended before them.
TEST_F(QueuedRows, ASyncTypeIsReadWhileAWriteHoldsTheFile)
{
    // The write is stopped while it holds the file's lock, the main thread reads in the meantime,
    // and only then may the write go on. The read must return the old type, Partial, and a read
    // after the write must return both bits.
    ASSERT_TRUE(facade()->setFolderSyncType(1, 10, FolderInfoCustom::Partial));
    std::mutex mutex;
    std::condition_variable changed;
    bool writing = false;
    bool read = false;
    std::thread::id writer;
    // The trace is called in the thread that takes the lock. The filter lets every other thread
    // and file pass, so the main thread's own calls are never held up here.
    databasesynchronisation::set_lock_trace([&](const std::string& file, bool locked) {
        if (file != "folderscache" || !locked || std::this_thread::get_id() != writer)
            return;
        // The writer holds the file's lock here until the read has been answered.
        std::unique_lock<std::mutex> lock(mutex);
        writing = true;
        changed.notify_all();
        // The time limit keeps a failing test from hanging. If the read did wait for this lock,
        // the writer would go on after 30 seconds and the read could then see Virtual as well,
        // which the check of the value reports.
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return read; });
    });
    std::thread write([&] {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // Set before the write starts, so the trace recognises this thread the first time it
            // takes the lock.
            writer = std::this_thread::get_id();
        }
        facade()->enableFolderSyncType(1, 10, FolderInfoCustom::Virtual);
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Waits until the writer is known to hold the lock; reading earlier would prove nothing
        // about a write in progress.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return writing; }));
    }
    const auto during = facade()->getFolderSyncType(1, 10);
    {
        // The flag changes under the mutex, so the writer cannot test it, miss the notification
        // and then sleep until its time limit.
        const std::lock_guard<std::mutex> lock(mutex);
        read = true;
    }
    changed.notify_all();
    write.join();
    // The trace refers to local variables of this test, so it is removed before they go out of
    // scope, and only after the writer has been joined.
    databasesynchronisation::set_lock_trace({});
    EXPECT_EQ(during, QFlags<FolderInfoCustom::SyncType>(FolderInfoCustom::Partial));
    EXPECT_EQ(facade()->getFolderSyncType(1, 10), FolderInfoCustom::Partial | FolderInfoCustom::Virtual);
}

} // namespace

TEST_F(QueuedRows, RowsHandedOverAreWrittenWithoutTheCallerWaiting)
{
    constexpr int threads = 8;
    constexpr int per_thread = 25;
    std::vector<std::thread> workers;
    std::atomic<int> refused{0};
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                const long long id = 1 + t * per_thread + i;
                std::vector<cache_file_row> rows;
                rows.push_back(row(id, "f" + std::to_string(id), 10));
                rows.push_back(row(id, "f" + std::to_string(id), 10, true));
                // The result says only that the rows were accepted. They are written later, which
                // is why the file is polled further down instead of being read once.
                if (!facade()->hand_over_queued_files(facade()->queue_files(std::move(rows))))
                    ++refused;
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(refused.load(), 0);
    // 8 threads with 25 ids each make 200, and each id has a remote and a local row, so either
    // table must reach 200.
    constexpr std::size_t all = threads * per_thread;
    EXPECT_TRUE(ruvedtest::reached([this] { return remote_names().size() >= all; }));
    // Read without polling: both rows of an id are queued in one call and written together, so
    // once the last remote row is visible its local row is too.
    EXPECT_EQ(ruvedtest::SqliteFile(path()).column("SELECT name FROM LocalFiles").size(), all);
    // A later waiting writer finds its own rows as before.
    std::vector<cache_file_row> rows;
    rows.push_back(row(999, "last", 10));
    EXPECT_TRUE(facade()->write_queued_files(facade()->queue_files(std::move(rows))));
    EXPECT_EQ(remote_names().size(), all + 1);
}

TEST_F(QueuedRows, RowsHandedOverJustBeforeTheEndAreWritten)
{
    const std::string file = path();
    for (long long id = 1; id <= 20; ++id) {
        std::vector<cache_file_row> rows;
        rows.push_back(row(id, "f" + std::to_string(id), 10));
        facade()->hand_over_queued_files(facade()->queue_files(std::move(rows)));
    }
    // Comes right after the last hand-over, with no wait. Some rows may have been written by then
    // and others not, but the end of the facade must account for all 20 without loss.
    databasesynchronisation::dispose();
    EXPECT_EQ(ruvedtest::SqliteFile(file).column("SELECT name FROM RemoteFiles").size(), 20u);
}

// A handed-over row the file refuses is nobody's failure to collect: the
// next writers' tickets report their own outcome only.
TEST_F(QueuedRows, AHandedOverRowThatFailsLeavesLaterTicketsAlone)
{
    std::vector<cache_file_row> orphan;
    orphan.push_back(row(5, "orphan", 999)); // no such folder
    facade()->hand_over_queued_files(facade()->queue_files(std::move(orphan)));
    std::vector<cache_file_row> good;
    good.push_back(row(6, "good", 10));
    // The orphan may be refused before this write or within it, depending on timing. In both cases
    // this ticket must report success, because the failure belongs to a row no one waits for.
    EXPECT_TRUE(facade()->write_queued_files(facade()->queue_files(std::move(good))));
    EXPECT_TRUE(ruvedtest::reached([this] { return remote_names().size() >= 1; }));
    EXPECT_EQ(remote_names(), std::vector<std::string>{"good"});
}
