// The digest of a file taken while it is built: the same as the digest of the
// finished file, whatever the order of the bytes becoming final and the calls.
#include "MiscClasses/md5methods.h"
#include "tests/support/temp_env.h"
#include "transfer/workers/prefix_digest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

namespace RUVED_UNITY_ID {

namespace {

using ruvedtest::TempDir;

// A fixed seed gives the same bytes on every run, so a failure can be repeated. The cast keeps the
// low 8 bits of each number drawn.
std::string random_content(std::size_t size, unsigned seed)
{
    std::mt19937 engine(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(engine());
    return out;
}

// Writes at offsets of one open file, as the rebuild does.
class file_writer
{
public:
    // Creates the file or empties it. A failed open leaves fd_ at -1, and write_at and resize then
    // return false. The tests build the writer before the digest of the same path, so the file
    // exists by then.
    explicit file_writer(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600))
    {
    }
    ~file_writer() { ::close(fd_); }
    // Puts bytes from up to, but not including, to at the same offsets in the file. pwrite takes
    // its own offset, so calls may come in any order. A short write counts as a failure. The
    // caller keeps from <= to <= content.size().
    bool write_at(const std::string& content, std::size_t from, std::size_t to)
    {
        return ::pwrite(fd_, content.data() + from, to - from, static_cast<off_t>(from)) ==
               static_cast<ssize_t>(to - from);
    }
    // Bytes gained by growing the file read as zeros.
    bool resize(std::size_t size) { return ::ftruncate(fd_, static_cast<off_t>(size)) == 0; }

private:
    int fd_;
};

constexpr std::size_t MiB = 1024 * 1024;

TEST(PrefixDigest, PiecesWrittenInOrderGiveTheWholeFilesDigest)
{
    TempDir dir;
    const std::string path = dir.child("built.bin");
    const std::string content = random_content(5 * MiB + 123, 1);
    file_writer writer(path);
    prefix_digest digest(path);
    // 5243003 bytes make seven pieces of 700000 and a last one of 343003, which min() clips to the
    // end of the content.
    for (std::size_t at = 0; at < content.size(); at += 700000) {
        const std::size_t end = std::min(content.size(), at + 700000);
        ASSERT_TRUE(writer.write_at(content, at, end));
        // Said only after the write has succeeded, so here the digest is never told of bytes that
        // are still to come.
        digest.final_up_to(end);
    }
    EXPECT_EQ(digest.finish(content.size()), md5methods::hash(content.data(), content.size()));
}

TEST(PrefixDigest, BytesSaidFinalBeforeTheyAreWrittenAreWaitedFor)
{
    TempDir dir;
    const std::string path = dir.child("built.bin");
    const std::string content = random_content(3 * MiB, 2);
    file_writer writer(path);
    prefix_digest digest(path);
    ASSERT_TRUE(writer.write_at(content, 0, MiB));
    digest.final_up_to(2 * MiB); // the second mebibyte is not there yet
    // Must come before finish(), which needs the full 3 MiB in place. The digest may already have
    // met the end of the file at 1 MiB and has to go on from there.
    ASSERT_TRUE(writer.write_at(content, MiB, 3 * MiB));
    EXPECT_EQ(digest.finish(content.size()), md5methods::hash(content.data(), content.size()));
}

TEST(PrefixDigest, AFileShorterThanItsSizeHasNoDigest)
{
    TempDir dir;
    const std::string path = dir.child("built.bin");
    const std::string content = random_content(MiB, 3);
    file_writer writer(path);
    prefix_digest digest(path);
    ASSERT_TRUE(writer.write_at(content, 0, content.size()));
    digest.final_up_to(content.size());
    // One byte more than the file holds: the answer is an empty string, not the digest of the
    // bytes that are there.
    EXPECT_EQ(digest.finish(content.size() + 1), "");
}

TEST(PrefixDigest, AMissingFileHasNoDigestAndAnEmptyOneHasTheEmptyDigest)
{
    TempDir dir;
    prefix_digest missing(dir.child("missing.bin"));
    // No writer ever creates this path.
    EXPECT_EQ(missing.finish(10), "");
    const std::string path = dir.child("empty.bin");
    file_writer writer(path);
    prefix_digest empty(path);
    // Zero bytes are a valid content with an MD5 of its own, so an empty file must not be answered
    // like a missing one.
    EXPECT_EQ(empty.finish(0), md5methods::hash("", 0));
}

TEST(PrefixDigest, ATailExtendedByAResizeIsDigestedAsZeros)
{
    TempDir dir;
    const std::string path = dir.child("built.bin");
    // The last 1000 zeros are never written; the resize below supplies them, and only the first
    // mebibyte is said final.
    const std::string content = random_content(MiB, 4) + std::string(1000, '\0');
    file_writer writer(path);
    prefix_digest digest(path);
    ASSERT_TRUE(writer.write_at(content, 0, MiB));
    digest.final_up_to(MiB);
    ASSERT_TRUE(writer.resize(content.size()));
    EXPECT_EQ(digest.finish(content.size()), md5methods::hash(content.data(), content.size()));
}

// Nothing said final before the end (one range): finish digests the file in
// one pass of its own, with the same answers.
TEST(PrefixDigest, AFileWrittenWholeBeforeFinishGivesTheWholeFilesDigest)
{
    TempDir dir;
    const std::string path = dir.child("built.bin");
    const std::string content = random_content(MiB + 4097, 5);
    file_writer writer(path);
    prefix_digest digest(path);
    // Zero announces no bytes, so the whole file is left to finish().
    digest.final_up_to(0);
    ASSERT_TRUE(writer.write_at(content, 0, content.size()));
    EXPECT_EQ(digest.finish(content.size()), md5methods::hash(content.data(), content.size()));
}

// The same shortage as in the earlier test, but with nothing said final, so it is the single pass
// in finish() that must notice the missing byte.
TEST(PrefixDigest, AFileWrittenWholeButShorterThanItsSizeHasNoDigest)
{
    TempDir dir;
    const std::string path = dir.child("built.bin");
    const std::string content = random_content(4096, 6);
    file_writer writer(path);
    prefix_digest digest(path);
    ASSERT_TRUE(writer.write_at(content, 0, content.size()));
    EXPECT_EQ(digest.finish(content.size() + 1), "");
}

} // namespace

} // namespace RUVED_UNITY_ID
