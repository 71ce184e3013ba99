// The fake platform's rebuild of a block upload body: the new file, its MD5
// checked against the declared one (also when the MD5 goes on from the old
// version's progress over the blocks kept in place), and the master-block
// digests and MD5 progress it keeps for the next upload.
#include "tests/support/temp_env.h"
#include "tools/localplatform/block_store.h"
#include "tools/localplatform/platform_tree.h"
#include "tools/localplatform/temp_dir.h"

#include <boost/filesystem.hpp>
#include <cstdio>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <random>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;

// Offsets below are counted in the store's own master block, so they stay on block borders if that
// size changes.
constexpr std::uint64_t MiB = BlockStore::master_block;

// The same seed gives the same bytes in each run, so a failure can be repeated. Different seeds
// (1, 2 and 9 here) give contents that do not match, which makes a misplaced block show in the
// digests.
std::string random_bytes(std::size_t size, unsigned seed)
{
    std::mt19937 engine(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(engine());
    return out;
}

// Most significant byte first: 7 with width 4 becomes 00 00 00 07. Bits above the width are
// dropped without notice, so the caller picks a width that holds the value.
void put_big_endian(std::string& out, std::uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The 16 digest bytes themselves, as the upload header carries them, not the hex text that md5_hex
// gives.
std::string raw_md5(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// A new-version body for the file 7, records added in order.
class body_writer
{
public:
    // Header of type 1: one type byte, 4 bytes of id, 16 of MD5 and 8 of size, 29 in all. Only the
    // digest of `declared` goes in, so a test can announce an MD5 that the records do not produce.
    body_writer(const std::string& declared, std::uint64_t size)
    {
        body_ += '\1';
        put_big_endian(body_, 7, 4);
        body_ += raw_md5(declared);
        put_big_endian(body_, size, 8);
    }
    // `master` is a block index in the old file, `position` a byte offset in the new one. The
    // record takes 13 bytes: code, 4 and 8.
    body_writer& copy(std::uint64_t master, std::uint64_t position)
    {
        body_ += '\2';
        put_big_endian(body_, master, 4);
        put_big_endian(body_, position, 8);
        return *this;
    }
    // The head is 13 bytes as for a copy (code, 8 of position, 4 of length), and the bytes follow
    // it directly.
    body_writer& data(std::uint64_t position, const std::string& bytes)
    {
        // Appended as a char: the string literal "\0" would count as empty and add nothing.
        body_ += '\0';
        put_big_endian(body_, position, 8);
        put_big_endian(body_, bytes.size(), 4);
        body_ += bytes;
        return *this;
    }
    // Adds the end mark to a copy, so the writer itself is left without one.
    std::string finish() const { return body_ + '\xFF'; }

private:
    std::string body_;
};

// substr clips at the end of the content, so a short last block gets a digest of its own: five
// blocks and 1234 bytes give six digests.
std::vector<std::string> true_digests(const std::string& content)
{
    std::vector<std::string> digests;
    for (std::uint64_t at = 0; at < content.size(); at += MiB)
        digests.push_back(md5_hex(content.substr(at, MiB)));
    return digests;
}

// Marks after each whole block and leaves a short tail out, so five blocks and 1234 bytes give
// five marks where true_digests gives six entries.
Md5Progress progress_of(const std::string& content)
{
    Md5Runner runner;
    for (std::uint64_t at = 0; at + MiB <= content.size(); at += MiB) {
        runner.add(content.data() + at, MiB);
        runner.mark();
    }
    return runner.take_progress();
}

// The MD5 of `content` taken on from the progress after `blocks` master blocks.
std::string md5_from(const Md5Progress& progress, std::size_t blocks, const std::string& content)
{
    // Takes the first `blocks` entries as the state to go on from, then hashes the rest of the
    // content. `blocks` may not exceed the progress size or the whole blocks in the content, or
    // the range and the subtraction below go wrong.
    Md5Runner runner(Md5Progress(progress.begin(), progress.begin() + static_cast<std::ptrdiff_t>(blocks)));
    runner.add(content.data() + blocks * MiB, content.size() - blocks * MiB);
    return runner.finish();
}

// Holds an old version of five master blocks and a short sixth of 1234 bytes, both in memory and
// on disk, so that the tests reach whole blocks as well as the clipped tail.
class BlockStoreRebuild : public ::testing::Test
{
protected:
    BlockStoreRebuild() : old(random_bytes(5 * MiB + 1234, 1)), old_path(dir.child("old"))
    {
        write_file(old_path, old);
    }

    // The digests are computed from `old` and always match it, while the progress comes from the
    // caller, so a test can pass one that belongs to other bytes. `why` is emptied first so that
    // it speaks for this call alone.
    std::optional<AppliedBody> apply(const std::string& body, const Md5Progress& progress)
    {
        why.clear();
        const std::vector<std::string> digests = true_digests(old);
        return apply_block_body(old_path, body, rebuilt, why, &digests, &progress);
    }

    // Declared before the paths because their initialisers call dir.child, and members are
    // initialised in order of declaration.
    TempDir dir;
    const std::string old;
    const std::string old_path;
    const std::string rebuilt = dir.child("new");
    std::string why;
};

// The old version's blocks kept in place but for `changed`, which gets new bytes.
struct one_block_change
{
    const char* name;
    std::size_t changed;
};

TEST_F(BlockStoreRebuild, OneChangedBlockGivesTheFileItsTrueDigestsAndProgress)
{
    for (const one_block_change& change :
         {one_block_change{"first block", 0}, one_block_change{"fourth block", 3},
          one_block_change{"short last block", 5}}) {
        SCOPED_TRACE(change.name);
        std::string now = old;
        // The new bytes have the length of the block they replace, so the file keeps its size: a
        // full block for 0 and 3, but min(MiB, 1234) = 1234 bytes for block 5.
        const std::string fresh =
            random_bytes(std::min<std::size_t>(MiB, old.size() - change.changed * MiB), 9);
        now.replace(change.changed * MiB, fresh.size(), fresh);
        body_writer body(now, now.size());
        // One record for each of the six blocks, each at its old position. The last copy names a
        // block that is shorter than MiB, so the rebuild has to clip it.
        for (std::size_t block = 0; block * MiB < old.size(); ++block) {
            if (block == change.changed)
                body.data(block * MiB, fresh);
            else
                body.copy(block, block * MiB);
        }
        // Removes the file of the round before, so that the comparison below cannot succeed on old
        // output.
        std::remove(rebuilt.c_str());
        const std::optional<AppliedBody> applied = apply(body.finish(), progress_of(old));
        ASSERT_TRUE(applied.has_value()) << why;
        EXPECT_TRUE(read_file(rebuilt) == now);
        EXPECT_EQ(applied->md5, md5_hex(now));
        EXPECT_EQ(applied->digests, true_digests(now));
        // Five whole blocks give five entries; the 1234 bytes at the end give none.
        ASSERT_EQ(applied->progress.size(), 5u);
        // Going on from each entry in turn must lead to the MD5 of the whole file. A single wrong
        // entry would not show in the final MD5 checked above, but fails here at its own block
        // count.
        for (std::size_t blocks = 1; blocks <= applied->progress.size(); ++blocks)
            EXPECT_EQ(md5_from(applied->progress, blocks, now), md5_hex(now))
                << "after " << blocks << " blocks";
    }
}

TEST_F(BlockStoreRebuild, AWrongDeclaredMd5IsRefusedWhenTheFirstBlocksAreKept)
{
    std::string now = old;
    now.replace(3 * MiB + 10, 100, std::string(100, 'x'));
    std::string declared = now;
    declared.back() ^= 1; // differs only past the change
    // Blocks 0 to 2 stay in place, so the MD5 goes on from the old progress, and one data record
    // brings the rest from block 3. The records rebuild `now`, while the header declares the
    // digest of `declared`.
    const std::string body = body_writer(declared, now.size())
                                 .copy(0, 0)
                                 .copy(1, MiB)
                                 .copy(2, 2 * MiB)
                                 .data(3 * MiB, now.substr(3 * MiB))
                                 .finish();
    EXPECT_FALSE(apply(body, progress_of(old)).has_value());
    EXPECT_EQ(why, "digest of the rebuilt file differs");
    // A refused rebuild must leave nothing at the target path.
    EXPECT_FALSE(boost::filesystem::exists(rebuilt));
}

// The old version's progress counts for the blocks kept in place at the
// start, and only for them: a progress of other bytes makes such a rebuild
// fail its check, and not one whose first block changed.
TEST_F(BlockStoreRebuild, TheOldProgressServesOnlyTheBlocksKeptInPlaceAtTheStart)
{
    // Same length as the old version but other bytes, so it has as many entries and none of them
    // fits.
    const Md5Progress other = progress_of(random_bytes(old.size(), 2));
    std::string now = old;
    now.replace(2 * MiB, 5, "fresh");
    // The records and the declared MD5 are both right for `now`. Blocks 0 and 1 are kept at the
    // start, so the foreign progress is taken up after them, and that alone makes the digest
    // differ.
    const std::string kept_start = body_writer(now, now.size())
                                       .copy(0, 0)
                                       .copy(1, MiB)
                                       .data(2 * MiB, now.substr(2 * MiB, MiB))
                                       .copy(3, 3 * MiB)
                                       .copy(4, 4 * MiB)
                                       .copy(5, 5 * MiB)
                                       .finish();
    EXPECT_FALSE(apply(kept_start, other).has_value());
    EXPECT_EQ(why, "digest of the rebuilt file differs");

    std::remove(rebuilt.c_str());
    now = old;
    now.replace(0, 5, "fresh");
    // Block 0 arrives as data, so no block is kept at the start. The later blocks are in place
    // too, but hashing has to begin at byte 0, the foreign progress goes unused and the rebuild
    // succeeds.
    const std::string changed_start = body_writer(now, now.size())
                                          .data(0, now.substr(0, MiB))
                                          .copy(1, MiB)
                                          .copy(2, 2 * MiB)
                                          .copy(3, 3 * MiB)
                                          .copy(4, 4 * MiB)
                                          .copy(5, 5 * MiB)
                                          .finish();
    const std::optional<AppliedBody> applied = apply(changed_start, other);
    ASSERT_TRUE(applied.has_value()) << why;
    EXPECT_TRUE(read_file(rebuilt) == now);
    EXPECT_EQ(applied->digests, true_digests(now));
}

// Records that write the same bytes keep the body's order: the last one wins.
TEST_F(BlockStoreRebuild, OverlappingRecordsAreAppliedInTheBodysOrder)
{
    struct ordering
    {
        const char* name;
        bool data_last;
    };
    for (const ordering order :
         {ordering{"data after the copy", true}, ordering{"copy after the data", false}}) {
        SCOPED_TRACE(order.name);
        const std::string patch(1000, 'p');
        // The new file is old block 1 twice. The patch at MiB + 500 lies inside the second one and
        // is expected to survive only when its record comes after the copy that covers the whole
        // block.
        std::string now = old.substr(MiB, MiB) + old.substr(MiB, MiB);
        if (order.data_last)
            now.replace(MiB + 500, patch.size(), patch);
        body_writer body(now, now.size());
        // Block 1 lands at position 0, so this file does not begin with a block kept in place.
        body.copy(1, 0);
        if (order.data_last)
            body.copy(1, MiB).data(MiB + 500, patch);
        else
            body.data(MiB + 500, patch).copy(1, MiB);
        std::remove(rebuilt.c_str());
        const std::optional<AppliedBody> applied = apply(body.finish(), progress_of(old));
        ASSERT_TRUE(applied.has_value()) << why;
        EXPECT_TRUE(read_file(rebuilt) == now);
        EXPECT_EQ(applied->digests, true_digests(now));
    }
}

} // namespace RUVED_UNITY_ID
