// The status file run.sh reads: its lines for each state of the client, and
// the writer that replaces it whole, only when it changes, and once more
// when it stops.
#include "app/startup/runstatus.h"

#include "tests/support/case_name.h"
#include "tests/support/temp_env.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

namespace RUVED_UNITY_ID {

namespace {

// One row of the text table: the status given to run_status_text and the whole text expected back.
// The comparison is exact, so a missing line, an extra line or another order fails the row.
struct TextCase
{
    const char* name;
    run_status status;
    std::string text;
};

run_status signed_in(const std::string& account)
{
    run_status status;
    status.account = account;
    return status;
}

// Each done count comes before its total: syncing(1, 4, 100, 4000) is to read files=1/4 and
// bytes=100/4000.
run_status syncing(std::uint64_t files_done, std::uint64_t files, std::uint64_t bytes_done,
                   std::uint64_t bytes)
{
    run_status status = signed_in("demo");
    status.first_sync = true;
    status.files_done = files_done;
    status.files_total = files;
    status.bytes_done = bytes_done;
    status.bytes_total = bytes;
    return status;
}

// Starts from a finished first sync of 3 files and 30 bytes, then clears first_sync, so the counts
// stay in the text while the first_sync=running line goes.
run_status in_sync_with_errors(std::vector<std::string> errors)
{
    run_status status = syncing(3, 3, 30, 30);
    status.first_sync = false;
    status.in_sync = true;
    status.errors = std::move(errors);
    return status;
}

class RunStatusText : public ::testing::TestWithParam<TextCase>
{
};

} // namespace

// The map orders the items by name, so "case twin" comes before "symbolic link" although the row
// lists them the other way round. The total line is the sum of the counts, 2 + 1 = 3.
run_status left_out(std::map<std::string, std::uint64_t> items)
{
    run_status status = in_sync_with_errors({});
    status.left_out = std::move(items);
    return status;
}

TEST_P(RunStatusText, LinesForTheState)
{
    EXPECT_EQ(run_status_text(GetParam().status), GetParam().text);
}

// A default status gives no account or count lines, just in_sync=no. The line break inside the
// second error is expected back as a space, which keeps one error on one line of the file.
INSTANTIATE_TEST_SUITE_P(
    States, RunStatusText,
    ::testing::Values(
        TextCase{"Starting", run_status{}, "in_sync=no\n"},
        TextCase{"SignedIn", signed_in("jo@example.org"), "signed_in=jo@example.org\nin_sync=no\n"},
        TextCase{"FirstSync", syncing(1, 4, 100, 4000),
                 "signed_in=demo\nfirst_sync=running\nfiles=1/4\nbytes=100/4000\nin_sync=no\n"},
        TextCase{"InSyncWithErrors", in_sync_with_errors({"the local disk is full", "name refused: /s/a\nb"}),
                 "signed_in=demo\nfiles=3/3\nbytes=30/30\nin_sync=yes\n"
                 "error=the local disk is full\nerror=name refused: /s/a b\n"},
        TextCase{"InSyncWithItemsLeftOut", left_out({{"symbolic link", 2}, {"case twin", 1}}),
                 "signed_in=demo\nfiles=3/3\nbytes=30/30\nin_sync=yes\nnot_synchronised=3\n"
                 "not_synchronised_why=case twin: 1\nnot_synchronised_why=symbolic link: 2\n"}),
    ruvedtest::CaseName());

namespace {

class Source
{
public:
    run_status operator()()
    {
        // Counted outside the lock; the counter is atomic, so the test can load it without taking
        // the mutex.
        ++reads;
        std::lock_guard<std::mutex> lock(mutex);
        return status;
    }
    void set(run_status next)
    {
        std::lock_guard<std::mutex> lock(mutex);
        status = std::move(next);
    }
    std::atomic<int> reads{0};

private:
    std::mutex mutex;
    run_status status;
};

// Tells a replaced file from one left alone: writing in place keeps the inode, renaming another
// file over the path changes it. Gives 0 when stat fails.
ino_t inode_of(const std::string& path)
{
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

TEST(RunStatusFile, ReplacesTheFileWholeOnlyWhenTheStatusChanges)
{
    ruvedtest::TempDir dir;
    const std::string path = dir.child("status.txt");
    ruvedtest::write_file(path, "signed_in=someone from before\n");
    Source source;
    source.set(signed_in("demo"));
    // The lambda refers to source, which is declared first and so outlives the writer.
    run_status_file writer(path, [&] { return source(); });
    EXPECT_EQ(ruvedtest::read_file(path), "signed_in=demo\nin_sync=no\n") << "written at once";
    struct stat info = {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Unchanged: looked at again and again, never rewritten.
    const ino_t first = inode_of(path);
    // Taken after construction, which has already read the source, so the looks are counted as a
    // difference.
    const int reads = source.reads.load();
    for (int look = 0; look < 5; ++look)
        writer.look();
    EXPECT_EQ(source.reads.load(), reads + 5);
    EXPECT_EQ(inode_of(path), first);

    source.set(syncing(2, 5, 20, 50));
    writer.look();
    EXPECT_NE(ruvedtest::read_file(path).find("files=2/5\n"), std::string::npos);
    EXPECT_NE(inode_of(path), first) << "a new file renamed over the old one";

    // The state at the stop is written; looks after it do nothing.
    source.set(in_sync_with_errors({}));
    writer.stop();
    EXPECT_EQ(ruvedtest::read_file(path), "signed_in=demo\nfiles=3/3\nbytes=30/30\nin_sync=yes\n");
    const int after_stop = source.reads.load();
    // The status now differs from the file, so a working look would have something to write. The
    // unchanged read count shows that the source is not even asked.
    source.set(signed_in("demo"));
    writer.look();
    EXPECT_EQ(source.reads.load(), after_stop);
    EXPECT_EQ(ruvedtest::read_file(path), "signed_in=demo\nfiles=3/3\nbytes=30/30\nin_sync=yes\n");
}

} // namespace RUVED_UNITY_ID
