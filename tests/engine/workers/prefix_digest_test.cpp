// The digest of a file taken while it is built: the same as the digest of the
// finished file, whatever the order of the bytes becoming final and the calls.
#include "MiscClasses/md5methods.h"
#include "engine/workers/prefix_digest.h"
#include "tests/support/temp_env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <random>

namespace RUVED_UNITY_ID {

namespace {

using ruvedtest::TempDir;

// Checks that a digest gathered while a file is being built equals the md5methods hash of the
// finished bytes. A file_writer creates the file and writes it at given offsets, while a
// prefix_digest on the same path is told how far the bytes are settled through final_up_to, or is
// given the bytes themselves through wrote. finish then takes the size expected of the file and
// returns the digest, or an empty string when the file is missing or shorter. The parameterised
// cases mirror the file in a string named disk, so the expected value follows the final contents
// and not what was handed over.
std::string random_content(std::size_t size, unsigned seed)
{
    std::mt19937 engine(seed);
    std::string out(size, '\0');
    // Each char keeps the low eight bits of one draw; a given seed gives the same bytes on every
    // run, so a failure can be repeated.
    for (char& c : out)
        c = static_cast<char>(engine());
    return out;
}

// Writes at offsets of one open file, as the rebuild does.
class file_writer
{
public:
    // Creates the path, or empties what was there. A failed open leaves -1 in fd_ and shows up
    // later as write_at or resize returning false.
    explicit file_writer(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600))
    {
    }
    ~file_writer() { ::close(fd_); }
    // Copies the half-open range [from, to) of content to the same offsets of the file: 1000 to
    // 2000 writes 1000 bytes at offset 1000. pwrite takes its own offset, so ranges may come in
    // any order, and a short write counts as a failure.
    bool write_at(const std::string& content, std::size_t from, std::size_t to)
    {
        return ::pwrite(fd_, content.data() + from, to - from, static_cast<off_t>(from)) ==
               static_cast<ssize_t>(to - from);
    }
    // Cuts or extends the file; the bytes gained by extending read as zeros, which the resize test
    // below depends on.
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
    // 5 MiB + 123 is 5243003 bytes, so this makes seven pieces of 700000 and a last one of 343003,
    // with ends that do not fall on mebibyte boundaries.
    for (std::size_t at = 0; at < content.size(); at += 700000) {
        const std::size_t end = std::min(content.size(), at + 700000);
        ASSERT_TRUE(writer.write_at(content, at, end));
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
    // Fills the range announced too early as well as the rest. The digest must not settle for the
    // length the file had at the time of the announcement.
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
    // The whole mebibyte is there and announced, yet one byte short of the size asked is enough to
    // get no digest, not the digest of what is there.
    EXPECT_EQ(digest.finish(content.size() + 1), "");
}

TEST(PrefixDigest, AMissingFileHasNoDigestAndAnEmptyOneHasTheEmptyDigest)
{
    TempDir dir;
    prefix_digest missing(dir.child("missing.bin"));
    EXPECT_EQ(missing.finish(10), "");
    const std::string path = dir.child("empty.bin");
    file_writer writer(path);
    // The writer's constructor has already made the empty file. Its digest is the hash of zero
    // bytes, which is a real value and differs from the empty string that means no digest.
    prefix_digest empty(path);
    EXPECT_EQ(empty.finish(0), md5methods::hash("", 0));
}

TEST(PrefixDigest, ATailExtendedByAResizeIsDigestedAsZeros)
{
    TempDir dir;
    const std::string path = dir.child("built.bin");
    // The 1000 zeros are never written; they only describe what the resize below adds to the file.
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
    digest.final_up_to(0);
    ASSERT_TRUE(writer.write_at(content, 0, content.size()));
    EXPECT_EQ(digest.finish(content.size()), md5methods::hash(content.data(), content.size()));
}

// Nothing is announced here, so the shortfall, 4096 bytes present against 4097 asked, has to be
// noticed by finish itself.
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

// Bytes handed over as they are written: the digest is taken from them, the
// file is not read back.
TEST(PrefixDigest, BytesHandedOverInFullAreNotReadBack)
{
    TempDir dir;
    const std::string path = dir.child("built.bin");
    const std::string content = random_content(10000, 7);
    {
        file_writer writer(path);
        prefix_digest digest(path);
        // 10000 bytes go over as 4096, 4096 and 1808, each piece starting where the one before
        // ended.
        for (std::size_t at = 0; at < content.size(); at += 4096) {
            const std::size_t end = std::min(content.size(), at + 4096);
            ASSERT_TRUE(writer.write_at(content, at, end));
            digest.wrote(at, content.data() + at, end - at);
        }
        ASSERT_EQ(0, ::unlink(path.c_str())); // what is left to read is nothing
        EXPECT_EQ(digest.finish(content.size()), md5methods::hash(content.data(), content.size()));
    }
}

// Handed bytes that do not make the file as it is on the disk: the digest
// is still the disk's.
struct HandedCase
{
    const char* name;
    std::size_t size; // of the finished file
    // Writes the content (and hands some of it over); the disk then holds `disk`.
    std::function<void(file_writer&, prefix_digest&, const std::string& content, std::string& disk)> steps;
};

class HandedBytesTest : public ::testing::TestWithParam<HandedCase>
{
};

// Keeps the file, the digest and the mirror in step for one range. disk must already reach to the
// end of the range, so that replace swaps bytes without changing its length. A failed write
// returns from here before anything is handed over.
void write_and_hand(file_writer& writer, prefix_digest& digest, const std::string& bytes, std::size_t from,
                    std::size_t to, std::string& disk)
{
    ASSERT_TRUE(writer.write_at(bytes, from, to));
    digest.wrote(from, bytes.data() + from, to - from);
    disk.replace(from, to - from, bytes, from, to - from);
}

TEST_P(HandedBytesTest, DigestIsTheDisks)
{
    TempDir dir;
    const std::string path = dir.child("built.bin");
    const std::string content = random_content(GetParam().size, 8);
    std::string disk(GetParam().size, '\0');
    file_writer writer(path);
    prefix_digest digest(path);
    GetParam().steps(writer, digest, content, disk);
    // finish is asked for disk.size() bytes, so steps that changed the mirror's length would test
    // another size than the case names.
    ASSERT_EQ(disk.size(), GetParam().size);
    EXPECT_EQ(digest.finish(disk.size()), md5methods::hash(disk.data(), disk.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandedBytesTest,
    ::testing::Values(
        HandedCase{"WrittenAgainAfterHanding", 8192,
                   [](file_writer& w, prefix_digest& d, const std::string& content, std::string& disk) {
                       write_and_hand(w, d, content, 0, 8192, disk);
                       const std::string other = random_content(8192, 9);
                       // Bytes 1000 to 2000 have already been handed over with other values, so a
                       // digest that had simply run over the first 8192 bytes would be stale.
                       write_and_hand(w, d, other, 1000, 2000, disk);
                   }},
        HandedCase{"GapNotHanded", 8192,
                   [](file_writer& w, prefix_digest& d, const std::string& content, std::string& disk) {
                       write_and_hand(w, d, content, 0, 1000, disk);
                       // This range reaches the file but not the digest, so the handed bytes stop
                       // at 1000 and start again at 2000.
                       ASSERT_TRUE(w.write_at(content, 1000, 2000));
                       disk.replace(1000, 1000, content, 1000, 1000);
                       write_and_hand(w, d, content, 2000, 8192, disk);
                   }},
        HandedCase{"HandedBeyondTheSize", 4096,
                   [](file_writer& w, prefix_digest& d, const std::string& content, std::string& disk) {
                       // 5000 bytes are written and handed over, then the file is cut to 4096. The
                       // 904 extra bytes must not count. A mirror of their full length is used
                       // first because disk holds only 4096.
                       const std::string longer = content + random_content(904, 10);
                       std::string written(longer.size(), '\0');
                       write_and_hand(w, d, longer, 0, longer.size(), written);
                       ASSERT_TRUE(w.resize(4096));
                       disk = written.substr(0, 4096);
                   }},
        HandedCase{"ReadingGoesOnAfterHandedBytes", 2 * MiB + 77,
                   [](file_writer& w, prefix_digest& d, const std::string& content, std::string& disk) {
                       write_and_hand(w, d, content, 0, MiB, disk);
                       d.final_up_to(MiB);
                       // The second part is neither handed over nor announced, so the digest has
                       // to go on from the file at the 1 MiB mark.
                       ASSERT_TRUE(w.write_at(content, MiB, content.size()));
                       disk.replace(MiB, content.size() - MiB, content, MiB, content.size() - MiB);
                   }},
        HandedCase{"HandedBytesNotAllSaidFinal", 2 * MiB,
                   [](file_writer& w, prefix_digest& d, const std::string& content, std::string& disk) {
                       write_and_hand(w, d, content, 0, MiB, disk);
                       d.final_up_to(MiB / 2);
                       // Bytes not said final may still change.
                       const std::string other = random_content(MiB, 11);
                       // Changes 100 bytes from offset 524298 on the disk only: past the announced
                       // half, but inside the range already handed over, whose copy is now out of
                       // date.
                       ASSERT_TRUE(w.write_at(other, MiB / 2 + 10, MiB / 2 + 110));
                       disk.replace(MiB / 2 + 10, 100, other, MiB / 2 + 10, 100);
                       ASSERT_TRUE(w.write_at(content, MiB, content.size()));
                       disk.replace(MiB, content.size() - MiB, content, MiB, content.size() - MiB);
                   }}),
    [](const ::testing::TestParamInfo<HandedCase>& info) { return info.param.name; });

} // namespace

} // namespace RUVED_UNITY_ID
