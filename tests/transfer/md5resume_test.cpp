// The whole-file MD5 of a new version goes on from the kept state of the
// last one only where its first blocks are the same, and is always the MD5
// of one whole read.

#include "MiscClasses/md5methods.h"
#include "tests/transfer/delta_support.h"
#include "transfer/md5resume.h"

#include <cctype>
#include <cstdio>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using namespace deltatest;

namespace {

// Twelve whole master blocks of 1 MiB, numbered 0 to 11; the offsets and expected block numbers
// below are worked out from this size.
constexpr std::size_t file_size = 12 * MiB;

struct version_change
{
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    std::string (*change)(std::string);
    // This equals the count of whole leading blocks that stay the same: a byte changed at 5 MiB +
    // 123 lies in block 5, so blocks 0 to 4 are taken over and the value is 5. An unchanged file
    // gives 12, one past its last block.
    std::size_t resumed_at; // the first master block hashed again
};

std::string flip(std::string content, std::size_t at)
{
    // XOR with a nonzero value changes the byte whatever it was, so the result is sure to differ
    // from the input. The content came in by value, and the caller's string stays as it was.
    content[at] = static_cast<char>(content[at] ^ 0x5a);
    return content;
}

const version_change changes[] = {
    {"unchanged", [](std::string c) { return c; }, 12},
    {"in the middle", [](std::string c) { return flip(std::move(c), 5 * MiB + 123); }, 5},
    {"at the start", [](std::string c) { return flip(std::move(c), 0); }, 0},
    {"at the end", [](std::string c) { return flip(std::move(c), file_size - 1); }, 11},
    {"truncated inside a block", [](std::string c) { return c.substr(0, 9 * MiB + MiB / 2); }, 9},
    {"truncated on a block's end", [](std::string c) { return c.substr(0, 9 * MiB); }, 9},
    {"grown", [](std::string c) { return c + random_bytes(2 * MiB + 77, 9); }, 12},
    {"last block replaced by a shorter one", [](std::string c) { return c.substr(0, 11 * MiB) + "tail"; },
     11},
};

class Md5ResumeChange : public ::testing::TestWithParam<version_change>
{
protected:
    ruvedtest::TempDir dir;
    // Initialised from dir, so dir has to be declared first.
    const std::string path = dir.child("big.bin");
    md5resume::store kept;
};

TEST_P(Md5ResumeChange, GoesOnAfterTheSameBlocksAndGivesTheWholeFilesMd5)
{
    const std::string old = random_bytes(file_size, 1);
    ruvedtest::write_file(path, old);
    md5hashlist masters;
    // No block has the number 99, so the check for 0 below also proves that hash wrote the value.
    std::size_t resumed_at = 99;
    ASSERT_EQ(md5methods::hash(old.data(), old.size()), md5resume::hash(path, kept, masters, &resumed_at));
    EXPECT_EQ(0u, resumed_at);
    EXPECT_EQ(master_digests(old), masters);

    const std::string now = GetParam().change(old);
    ruvedtest::write_file(path, now); // the same file (inode), rewritten in place
    EXPECT_EQ(md5methods::hash(now.data(), now.size()), md5resume::hash(path, kept, masters, &resumed_at));
    EXPECT_EQ(GetParam().resumed_at, resumed_at);
    EXPECT_EQ(master_digests(now), masters);

    // The record kept is that of the new version: a third one goes on from it.
    const std::string third = flip(now, now.size() - 1);
    ruvedtest::write_file(path, third);
    EXPECT_EQ(md5methods::hash(third.data(), third.size()),
              md5resume::hash(path, kept, masters, &resumed_at));
    // Only the last byte differs, so hashing goes on at the block that holds it. For the version
    // cut to 9 MiB that is block 8; for the grown one of 14 MiB + 77 bytes it is block 14, the
    // short tail.
    EXPECT_EQ((third.size() - 1) / MiB, resumed_at);
}

INSTANTIATE_TEST_SUITE_P(Versions, Md5ResumeChange, ::testing::ValuesIn(changes),
                         [](const ::testing::TestParamInfo<version_change>& info) {
                             // Test names may hold only letters, digits and underscores, so "in
                             // the middle" becomes in_the_middle. Two names that differ only in
                             // punctuation would collide.
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

class Md5Resume : public ::testing::Test
{
protected:
    ruvedtest::TempDir dir;
    const std::string path = dir.child("big.bin");
    md5resume::store kept;
    md5hashlist masters;
    std::size_t resumed_at = 99;
};

// The first ten blocks are equal, so going by content alone would resume at 10. The expected 0
// shows that a record belongs to one file and not just to its path.
TEST_F(Md5Resume, AnotherFileAtTheSamePathStartsFromTheBeginning)
{
    const std::string old = random_bytes(file_size, 1);
    ruvedtest::write_file(path, old);
    md5resume::hash(path, kept, masters);
    // Saved beside and moved over it, as editors do: a new inode with the same first blocks.
    const std::string now = flip(old, 10 * MiB);
    ruvedtest::write_file(path + ".new", now);
    ASSERT_EQ(0, std::rename((path + ".new").c_str(), path.c_str()));
    EXPECT_EQ(md5methods::hash(now.data(), now.size()), md5resume::hash(path, kept, masters, &resumed_at));
    EXPECT_EQ(0u, resumed_at);
}

// Size and inode stay the same and the last block still matches, so only reading the earlier
// blocks can show that the record is out of date.
TEST_F(Md5Resume, ARecordWhoseDigestsNoLongerMatchTheDiskIsNotTrusted)
{
    const std::string old = random_bytes(file_size, 1);
    ruvedtest::write_file(path, old);
    md5resume::hash(path, kept, masters);
    // Every block but the last rewritten, the size kept.
    std::string now = random_bytes(file_size, 2);
    now.replace(11 * MiB, MiB, old.substr(11 * MiB));
    ruvedtest::write_file(path, now);
    EXPECT_EQ(md5methods::hash(now.data(), now.size()), md5resume::hash(path, kept, masters, &resumed_at));
    EXPECT_EQ(0u, resumed_at);
}

// The quick digests only say where to start: blocks whose MD5 digests differ
// from the record's are hashed again even where the quick ones agree.
TEST_F(Md5Resume, BlocksTakenOverMustHaveTheRecordsMd5Digests)
{
    const std::string content = random_bytes(file_size, 1);
    ruvedtest::write_file(path, content);
    md5resume::hash(path, kept, masters);
    const std::shared_ptr<const md5resume::record> real = kept.find(path);
    ASSERT_NE(nullptr, real);
    // The store hands out const records, so the forgery is made on a copy. Its quick digests stay
    // true and just one MD5 digest, that of block 3, is wrong.
    auto forged = std::make_shared<md5resume::record>(*real);
    forged->masters[3] = std::string(32, '0');
    kept.keep(path, forged);
    EXPECT_EQ(md5methods::hash(content.data(), content.size()),
              md5resume::hash(path, kept, masters, &resumed_at));
    // One bad digest rejects the record as a whole: hashing starts at 0, not at block 3. The fresh
    // record then replaces the forged one in the store.
    EXPECT_EQ(0u, resumed_at);
    EXPECT_EQ(master_digests(content), kept.find(path)->masters);
}

TEST(Md5ResumeQuickDigest, TellsBlocksApart)
{
    const std::string block = random_bytes(MiB, 5);
    const auto digest = [](const std::string& bytes) {
        return md5resume::quick_digest(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    };
    // The copy lies at another address, so equal digests show that only the content counts.
    EXPECT_EQ(digest(block), digest(std::string(block)));
    EXPECT_NE(digest(block), digest(flip(block, 0)));
    EXPECT_NE(digest(block), digest(flip(block, MiB / 2 + 3)));
    EXPECT_NE(digest(block), digest(flip(block, MiB - 1)));
    EXPECT_NE(digest(block), digest(block.substr(0, MiB - 1)));
    // Both inputs are nothing but zeros, so only the length can tell them apart.
    EXPECT_NE(digest(std::string(64, '\0')), digest(std::string(65, '\0')));
}

// One byte under min_size is the largest file that is hashed without leaving a record or any
// states behind.
TEST_F(Md5Resume, SmallFilesAreNotKept)
{
    const std::string small = random_bytes(md5resume::store::min_size - 1, 3);
    ruvedtest::write_file(path, small);
    EXPECT_EQ(md5methods::hash(small.data(), small.size()), md5resume::hash(path, kept, masters));
    EXPECT_EQ(nullptr, kept.find(path));
    EXPECT_EQ(0u, kept.states());
}

// An empty result means that the file could not be hashed, while an empty file has a real digest.
// Callers can tell the two apart by that.
TEST_F(Md5Resume, AnEmptyFileHasTheEmptyDigestAndAMissingOneNone)
{
    ruvedtest::write_file(path, "");
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", md5resume::hash(path, kept, masters));
    EXPECT_TRUE(masters.empty());
    EXPECT_EQ("", md5resume::hash(dir.child("absent"), kept, masters));
}

TEST_F(Md5Resume, TheStoreKeepsTheLatestFilesWithinItsBounds)
{
    auto record_of = [](std::size_t states) {
        auto made = std::make_shared<md5resume::record>();
        // The store counts a record's size by the entries in after, so a bare record with a
        // resized vector is enough to test its bounds.
        made->after.resize(states);
        return made;
    };
    for (std::size_t i = 0; i < md5resume::store::max_files + 2; ++i)
        kept.keep("/f" + std::to_string(i), record_of(1));
    // With max_files + 2 records put in, the two oldest have to go, and /f2 is the oldest one
    // left.
    EXPECT_EQ(nullptr, kept.find("/f0"));
    EXPECT_EQ(nullptr, kept.find("/f1"));
    EXPECT_NE(nullptr, kept.find("/f2"));
    EXPECT_EQ(md5resume::store::max_files, kept.states());

    // A large record pushes the older ones out; one too large for the bound is not kept.
    kept.keep("/large", record_of(md5resume::store::max_states - 1));
    EXPECT_NE(nullptr, kept.find("/large"));
    // The large record takes max_states - 1, which leaves room for exactly one of the older
    // one-state records.
    EXPECT_EQ(md5resume::store::max_states, kept.states());
    kept.keep("/huge", record_of(md5resume::store::max_states + 1));
    EXPECT_EQ(nullptr, kept.find("/huge"));

    kept.forget("/large");
    EXPECT_EQ(nullptr, kept.find("/large"));
}

} // namespace

} // namespace RUVED_UNITY_ID
