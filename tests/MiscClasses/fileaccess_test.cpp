/*
 * Checks fileaccess against real files: how open, share and create modes combine with flock locks,
 * and what reads, writes, seeks and resizes leave on disk. A table of rows drives the open tests
 * and another the resize tests; the remaining tests follow one handle through a sequence of calls.
 * Calls return a bool, while error() and eof() tell why the latest one returned false. Contents
 * are read back by path, apart from the handle, so the result does not rest on what the handle
 * believes.
 */
#include "MiscClasses/fileaccess.h"

#include "tests/support/temp_env.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace RUVED_UNITY_ID {

using ruvedtest::read_file;
using ruvedtest::TempDir;
using ruvedtest::write_file;

namespace {

enum class Held
{
    NONE,
    SHARED,
    EXCLUSIVE
};

// A lock held by another descriptor of this process for the test's duration.
class HeldLock
{
public:
    HeldLock(const std::string& path, Held held)
    {
        if (held == Held::NONE)
            return;
        // flock() locks belong to the open file, not to the process, so this separate open
        // conflicts with the one under test as another process would. Read access is enough even
        // for an exclusive lock.
        fd_ = ::open(path.c_str(), O_RDONLY);
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, held == Held::SHARED ? LOCK_SH : LOCK_EX), 0);
    }
    ~HeldLock()
    {
        // Closing the only descriptor of this open file also releases its lock.
        if (fd_ >= 0)
            ::close(fd_);
    }

private:
    int fd_ = -1;
};

// lstat() does not follow links, so even a link to a missing target counts as existing.
bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The three modes are plain numbers, cast in the test, so that rows can also hold values that must
// be refused: open 7, share 9 and create 8.
struct OpenRow
{
    const char* name;
    bool file_exists; // the file holds "hello" before the open
    Held held;
    // In the rows 0 reads, 1 writes and 2 does both.
    int open;
    // The rows fix the locks: writing with 5 needs an exclusive lock and reading with 0 a shared
    // one. Share 4 takes none, nor does reading with 5 or writing with 0, so those open even under
    // an exclusive lock.
    int share;
    // 0 needs an existing file, 1 creates a missing one but keeps existing content, 2 fails on an
    // existing file, and 3 empties it.
    int create;
    bool opens;
    const char* content_after;    // nullptr: the file must not exist
    bool blocks_exclusive_writer; // a later write/5 open fails while open
};

// refused_truncate_keeps_content fixes an order: the lock must be obtained before the file is
// emptied. Truncating as part of the open itself would lose "hello" even though the lock is then
// refused.
const OpenRow kOpenRows[] = {
    {"read_noshare_existing", true, Held::NONE, 0, 4, 0, true, "hello", false},
    {"read_missing_must_exist", false, Held::NONE, 0, 4, 0, false, nullptr, false},
    {"write_log_mode_creates", false, Held::NONE, 1, 0, 1, true, "", false},
    {"write_log_mode_keeps_content", true, Held::NONE, 1, 0, 1, true, "hello", false},
    {"create_new_on_existing_fails", true, Held::NONE, 1, 5, 2, false, "hello", false},
    {"create_new_on_missing", false, Held::NONE, 1, 5, 2, true, "", true},
    {"truncate_empties_existing", true, Held::NONE, 1, 5, 3, true, "", true},
    {"exclusive_writer_vs_exclusive_lock", true, Held::EXCLUSIVE, 1, 5, 0, false, "hello", false},
    {"refused_truncate_keeps_content", true, Held::EXCLUSIVE, 1, 5, 3, false, "hello", false},
    {"reader_share4_vs_exclusive_lock", true, Held::EXCLUSIVE, 0, 4, 0, true, "hello", false},
    {"reader_share5_takes_no_lock", true, Held::EXCLUSIVE, 0, 5, 0, true, "hello", false},
    {"writer_share0_takes_no_lock", true, Held::EXCLUSIVE, 1, 0, 1, true, "hello", false},
    {"reader_share0_vs_exclusive_lock", true, Held::EXCLUSIVE, 0, 0, 0, false, "hello", false},
    {"reader_share0_with_shared_lock", true, Held::SHARED, 0, 0, 0, true, "hello", true},
    {"exclusive_writer_vs_shared_lock", true, Held::SHARED, 1, 5, 0, false, "hello", false},
    {"readwrite_share4_vs_exclusive_lock", true, Held::EXCLUSIVE, 2, 4, 0, true, "hello", false},
    {"readwrite_share5_vs_shared_lock", true, Held::SHARED, 2, 5, 0, false, "hello", false},
    {"readwrite_share5_locks", true, Held::NONE, 2, 5, 0, true, "hello", true},
    {"bad_open_mode", true, Held::NONE, 7, 4, 0, false, "hello", false},
    {"bad_share_mode", true, Held::NONE, 0, 9, 0, false, "hello", false},
    {"bad_create_mode", true, Held::NONE, 0, 4, 8, false, "hello", false},
};

// Failure lines name the row rather than dumping its bytes.
void PrintTo(const OpenRow& row, std::ostream* os)
{
    *os << row.name;
}

class FileAccessOpen : public ::testing::TestWithParam<OpenRow>
{
};

} // namespace

TEST_P(FileAccessOpen, ModesLocksAndCreation)
{
    const OpenRow& row = GetParam();
    TempDir dir;
    const std::string path = dir.child("f.bin");
    if (row.file_exists)
        write_file(path, "hello");
    // The lock helper opens without creating, so it can only be used when the file is already
    // there.
    HeldLock held(path, row.file_exists ? row.held : Held::NONE);

    fileaccess file;
    const bool opened = file.open(path, static_cast<fileopenmode::fileopenmode>(row.open),
                                  static_cast<filesharemode::filesharemode>(row.share),
                                  static_cast<filecreatemode::filecreatemode>(row.create));
    EXPECT_EQ(opened, row.opens);
    EXPECT_EQ(file.error(), !row.opens);
    EXPECT_FALSE(file.eof());

    if (opened) {
        fileaccess writer;
        const bool second =
            writer.open(path, fileopenmode::WRITE, filesharemode::EXCLUSIVE, filecreatemode::OPEN_EXISTING);
        // The second writer is also stopped by the lock the row holds. With
        // reader_share4_vs_exclusive_lock the open under test blocks nobody, yet the writer still
        // fails, so both conditions are needed.
        EXPECT_EQ(second, !row.blocks_exclusive_writer && row.held == Held::NONE);
        if (second) {
            EXPECT_TRUE(writer.close());
        }
    }

    if (row.content_after == nullptr) {
        EXPECT_FALSE(exists(path));
    } else {
        EXPECT_EQ(read_file(path), row.content_after);
    }
    if (opened) {
        EXPECT_TRUE(file.close());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FileAccessOpen, ::testing::ValuesIn(kOpenRows),
                         [](const ::testing::TestParamInfo<OpenRow>& info) {
                             return std::string(info.param.name);
                         });

TEST(FileAccess, SymbolicLinkIsNeverOpened)
{
    TempDir dir;
    const std::string target = dir.child("target.txt");
    const std::string link = dir.child("link.txt");
    write_file(target, "secret");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    // Each entry is open, share and create mode. {1, 5, 3} would empty the target if the link were
    // followed, which is why the target's content is read at the end.
    const int modes[][3] = {{0, 4, 0}, {1, 5, 3}, {2, 4, 1}, {1, 0, 1}, {0, 0, 0}};
    for (const auto& m : modes) {
        fileaccess file;
        EXPECT_FALSE(file.open(link, static_cast<fileopenmode::fileopenmode>(m[0]),
                               static_cast<filesharemode::filesharemode>(m[1]),
                               static_cast<filecreatemode::filecreatemode>(m[2])))
            << m[0] << "/" << m[1] << "/" << m[2];
        EXPECT_TRUE(file.error());
    }
    EXPECT_EQ(read_file(target), "secret");
}

TEST(FileAccess, ShortWriteIsAnError)
{
    TempDir dir;
    const std::string fifo = dir.child("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A pipe needs a reader before a non-blocking open for writing can succeed. This one never
    // reads, so the pipe fills up and stays full.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    fileaccess file;
    ASSERT_TRUE(
        file.open(fifo, fileopenmode::WRITE, filesharemode::SHARE_ALL, filecreatemode::OPEN_EXISTING));
    // Far more than a pipe holds: the non-blocking write is accepted in part.
    const std::vector<char> data(4 * 1024 * 1024, 'x');
    // An arbitrary start value: a short write must leave the count as it was and not report the
    // part that was accepted.
    std::size_t written = 12345;
    EXPECT_FALSE(file.write(data.data(), data.size(), &written));
    EXPECT_TRUE(file.error());
    EXPECT_EQ(written, 12345u);
    EXPECT_TRUE(file.close());
    ::close(reader);
}

TEST(FileAccess, ReadWriteSeekAndEndOfFile)
{
    TempDir dir;
    const std::string path = dir.child("data.bin");
    fileaccess out;
    ASSERT_TRUE(out.open(path, fileopenmode::WRITE, filesharemode::EXCLUSIVE, filecreatemode::CREATE_ALWAYS));
    std::size_t written = 0;
    EXPECT_TRUE(out.write("abcdef", 6, &written));
    EXPECT_EQ(written, 6u);
    // Six bytes are written, so two back from the current position is 4, and "XY" replaces "ef" to
    // give "abcdXY".
    EXPECT_TRUE(out.seek(-2, filemovemode::CURRENT));
    EXPECT_TRUE(out.write("XY", 2));
    // The value 3 is refused as a move, and this sets error(); the close that follows still
    // succeeds.
    EXPECT_FALSE(out.seek(0, static_cast<filemovemode::file_move_mode>(3)));
    EXPECT_TRUE(out.error());
    EXPECT_TRUE(out.close());
    EXPECT_EQ(read_file(path), "abcdXY");

    fileaccess in;
    ASSERT_TRUE(in.open(path, fileopenmode::READ, filesharemode::EXCLUSIVE, filecreatemode::OPEN_EXISTING));
    EXPECT_TRUE(in.seek(2, filemovemode::BEGIN));
    char buffer[16] = {};
    std::size_t count = 99;
    // The buffer takes 16 bytes but only four remain after offset 2. Such a short read is a
    // success, and the count tells how much of the buffer is valid.
    EXPECT_TRUE(in.read(buffer, sizeof(buffer), &count));
    EXPECT_EQ(std::string(buffer, count), "cdXY");
    // At the end a read returns false with a count of zero. Callers need eof() to tell this from a
    // failure, as error() stays false.
    EXPECT_FALSE(in.read(buffer, sizeof(buffer), &count));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.error());
    // A null buffer is refused without setting error(), and the eof() left by the read before is
    // cleared, so the flags describe the latest call.
    EXPECT_FALSE(in.read(nullptr, 4, &count));
    EXPECT_FALSE(in.eof());
    EXPECT_FALSE(in.error());
    EXPECT_TRUE(in.close());
    // Closing again returns false because no file is open, but it does not count as an error.
    EXPECT_FALSE(in.close());
    EXPECT_FALSE(in.error());
}

TEST(FileAccess, WriteAtLeavesThePositionWhereItWas)
{
    TempDir dir;
    const std::string path = dir.child("data.bin");
    fileaccess out;
    ASSERT_TRUE(out.open(path, fileopenmode::WRITE, filesharemode::EXCLUSIVE, filecreatemode::CREATE_ALWAYS));
    EXPECT_TRUE(out.write("abcdef", 6));
    // The content becomes "aXYdef" and the position stays at 6. "gh" therefore lands at 6 and 7,
    // and writing at 10 leaves offsets 8 and 9 as zeros.
    EXPECT_TRUE(out.write_at(1, "XY", 2));
    EXPECT_TRUE(out.write("gh", 2)) << "continues at the end, not after the bytes written at 1";
    EXPECT_TRUE(out.write_at(10, "Z", 1)) << "past the end the gap reads as zeros";
    EXPECT_FALSE(out.write_at(0, nullptr, 1));
    EXPECT_FALSE(out.error());
    EXPECT_TRUE(out.close());
    // The length is given because the text contains zero bytes, at which a plain literal would
    // end.
    EXPECT_EQ(read_file(path), std::string("aXYdefgh\0\0Z", 11));
    // After closing, a write is an error, unlike the null data refused above.
    EXPECT_FALSE(out.write_at(0, "ab", 2));
    EXPECT_TRUE(out.error());

    fileaccess in;
    ASSERT_TRUE(in.open(path, fileopenmode::READ, filesharemode::SHARE_ALL, filecreatemode::OPEN_EXISTING));
    EXPECT_FALSE(in.write_at(0, "ab", 2)) << "a file open for reading only";
    EXPECT_TRUE(in.error());
    EXPECT_TRUE(in.close());
    EXPECT_EQ(read_file(path).substr(0, 2), "aX");
}

// The test uses the fields in order: it makes the file from before, opens it with mode, calls
// write(), then write_at() for each pair, then resizes to each size. What is left on disk must
// equal after.
struct ResizeRow
{
    const char* name;
    const char* before; // the file's content before it is opened; none when null
    filecreatemode::filecreatemode mode;
    // write() moves the position and write_at() does not, so the rows reach the resize with the
    // handle in different states.
    const char* written; // with write() first, when not null
    std::vector<std::pair<std::uint64_t, std::string>> written_at;
    std::vector<std::uint64_t> sizes; // resized to each in turn
    std::string after;
};

void PrintTo(const ResizeRow& row, std::ostream* out)
{
    *out << row.name;
}

class FileAccessResize : public ::testing::TestWithParam<ResizeRow>
{
};

// Whatever the handle knows of the file, the length asked is the length left.
TEST_P(FileAccessResize, LeavesTheFileAtTheLengthAsked)
{
    const ResizeRow& row = GetParam();
    TempDir dir;
    const std::string path = dir.child("data.bin");
    if (row.before)
        write_file(path, row.before);
    fileaccess file;
    ASSERT_TRUE(file.open(path, fileopenmode::READ_WRITE, filesharemode::EXCLUSIVE, row.mode, 0600));
    if (row.written) {
        ASSERT_TRUE(file.write(row.written, std::strlen(row.written)));
    }
    for (const auto& [offset, bytes] : row.written_at)
        ASSERT_TRUE(file.write_at(offset, bytes.data(), bytes.size()));
    for (const std::uint64_t size : row.sizes)
        EXPECT_TRUE(file.resize(size)) << size;
    EXPECT_TRUE(file.close());
    EXPECT_EQ(read_file(path), row.after);
}

// In NewFileCutThenExtended eight bytes are cut to two and extended to four; the last two must be
// zeros, not the old "cd", and asking for 4 again changes nothing. In the LongerLeftover rows four
// bytes are written over ten, so a length judged from the handle's own writes would already be 4
// and the old tail would stay.
const ResizeRow kResizeRows[] = {
    {"NewFileWrittenToTheLength", nullptr, filecreatemode::CREATE_NEW, nullptr, {{0, "abcd"}}, {4}, "abcd"},
    {"NewFileWrittenPastTheLengthIsCut",
     nullptr,
     filecreatemode::CREATE_NEW,
     nullptr,
     {{0, "abcdefgh"}},
     {4},
     "abcd"},
    {"NewFileWrittenShortIsExtended",
     nullptr,
     filecreatemode::CREATE_NEW,
     nullptr,
     {{0, "ab"}},
     {4},
     std::string("ab\0\0", 4)},
    {"NewFileWithAGapUpToTheLength",
     nullptr,
     filecreatemode::CREATE_NEW,
     nullptr,
     {{2, "cd"}},
     {4},
     std::string("\0\0cd", 4)},
    {"NewFileCutThenExtended",
     nullptr,
     filecreatemode::CREATE_NEW,
     nullptr,
     {{0, "abcdefgh"}},
     {2, 4, 4},
     std::string("ab\0\0", 4)},
    {"NewFileWrittenInSequencePastTheLengthIsCut",
     nullptr,
     filecreatemode::CREATE_NEW,
     "abcdefgh",
     {{0, "AB"}},
     {4},
     "ABcd"},
    {"EmptiedFileWrittenToTheLength",
     "0123456789",
     filecreatemode::CREATE_ALWAYS,
     nullptr,
     {{0, "abcd"}},
     {4},
     "abcd"},
    {"LongerLeftoverOpenedAsItIsIsCut",
     "0123456789",
     filecreatemode::OPEN_EXISTING,
     nullptr,
     {{0, "abcd"}},
     {4},
     "abcd"},
    {"LongerLeftoverOpenedOrMadeIsCut",
     "0123456789",
     filecreatemode::OPEN_ALWAYS,
     nullptr,
     {{0, "abcd"}},
     {4},
     "abcd"},
};

INSTANTIATE_TEST_SUITE_P(Table, FileAccessResize, ::testing::ValuesIn(kResizeRows),
                         [](const ::testing::TestParamInfo<ResizeRow>& info) { return info.param.name; });

TEST(FileAccess, OperationsWithoutFile)
{
    fileaccess file;
    char buffer[4];
    // A value other than zero shows that read() and write() reset the count when no file is open.
    std::size_t count = 7;
    EXPECT_FALSE(file.read(buffer, 4, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(file.error());
    count = 7;
    EXPECT_FALSE(file.write("ab", 2, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(file.error());
    // Null data is reported before the missing file is: the call fails, but error() goes back to
    // false.
    EXPECT_FALSE(file.write(nullptr, 2, &count));
    EXPECT_FALSE(file.error());
    EXPECT_FALSE(file.seek(0, filemovemode::BEGIN));
    EXPECT_TRUE(file.error());
    EXPECT_FALSE(file.close());
    EXPECT_FALSE(file.error());
}

// The mode of an ordinary new file follows the process umask as it is now,
// and matches what the kernel gives a file created with 0666.
TEST(FileAccess, NewFileModeFollowsTheCurrentUmask)
{
    TempDir dir;
    // The umask belongs to the whole process, so the destructor puts the earlier one back even
    // when an ASSERT leaves the test early.
    struct umask_restored
    {
        mode_t before;
        ~umask_restored() { ::umask(before); }
    } const restored{::umask(022)};
    for (const mode_t mask : {mode_t(000), mode_t(022), mode_t(027), mode_t(077), mode_t(002)}) {
        ::umask(mask);
        // With a umask of 027 the result is 0640. The mask changes on each turn, so a value read
        // once and kept would fail.
        EXPECT_EQ(fileaccess::new_file_mode(), 0666u & ~mask) << "umask " << std::oct << mask;
        // Each mask gives a different name, so open() really creates the file; an existing one
        // would keep its old mode.
        const std::string path = dir.child("made" + std::to_string(mask));
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0);
        ::close(fd);
        struct stat info
        {
        };
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777u, fileaccess::new_file_mode());
    }
}

} // namespace RUVED_UNITY_ID
