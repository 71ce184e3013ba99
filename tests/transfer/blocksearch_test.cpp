// Master and sub-block digests, the window search and the action planner's
// edges.

#include "tests/support/temp_env.h"
#include "tests/transfer/delta_support.h"

#include <atomic>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using namespace deltatest;

// Every read of the process returns at most `most` bytes while `on` is set.
struct
{
    std::atomic<bool> on{false};
    std::atomic<std::size_t> calls{0};
    const std::size_t most = 777;
} short_reads;

// Defined in the test program with C linkage, this takes the place of the C library's read for the
// code under test. It goes straight to the system call, since calling read by name would come back
// here.
extern "C" ssize_t read(int fd, void* buffer, size_t count)
{
    if (short_reads.on) {
        ++short_reads.calls;
        // Only larger requests are cut: one for 65536 bytes gets at most 777, so a sub-block takes
        // at least 85 reads, while one for 100 bytes is left as it is.
        count = std::min(count, short_reads.most);
    }
    return ::syscall(SYS_read, fd, buffer, count);
}

// Counts the digests of whole windows while `on` is set.
struct
{
    std::atomic<bool> on{false};
    std::atomic<std::size_t> windows{0};
} digests;

extern "C" int EVP_Digest(const void* data, size_t count, unsigned char* md, unsigned int* size,
                          const EVP_MD* type, ENGINE* impl)
{
    using real_fn = int (*)(const void*, size_t, unsigned char*, unsigned int*, const EVP_MD*, ENGINE*);
    // RTLD_NEXT finds the definition that follows this one in the search order, which is the
    // library's own. The pointer is static, so the lookup is done once.
    static const auto real = reinterpret_cast<real_fn>(::dlsym(RTLD_NEXT, "EVP_Digest"));
    // Only inputs of exactly one sub-block count. Digests of master blocks or of short tails pass
    // through unnoticed.
    if (digests.on && count == blockshandler::sub_block_size)
        ++digests.windows;
    return real(data, count, md, size, type, impl);
}

namespace {

class BlockSearchTest : public ::testing::Test
{
protected:
    std::string file(const std::string& content)
    {
        // The counter gives each call its own name, f0, f1 and so on, so a test can hold several
        // files at once without overwriting one.
        const std::string path = dir.child("f" + std::to_string(count++));
        ruvedtest::write_file(path, content);
        return path;
    }

    ruvedtest::TempDir dir;
    int count = 0;
};

std::uint32_t key_at(const std::string& content, std::size_t at)
{
    // The key is taken from 32 bytes, so at least that many must follow the offset in content.
    return window_xor_key(reinterpret_cast<const unsigned char*>(content.data() + at));
}

TEST_F(BlockSearchTest, MasterDigestsWithAShorterLastBlock)
{
    const std::string content = random_bytes(2 * MiB + 5, 1);
    const std::unique_ptr<md5hashlist> list(blockshandler::get_master_blocks_md5(file(content)));
    ASSERT_TRUE(list);
    EXPECT_EQ(master_digests(content), *list);
    // An empty file and a missing one are told apart: the first gives an empty list, the second a
    // null pointer.
    const std::unique_ptr<md5hashlist> empty(blockshandler::get_master_blocks_md5(file("")));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(nullptr, blockshandler::get_master_blocks_md5(dir.child("missing")));
}

// Reads that return less than asked, as some network file systems give:
// every block must still be digested whole.
TEST_F(BlockSearchTest, ShortReadsNeverDigestAPartialBlock)
{
    const std::string content = random_bytes(2 * MiB + 70000, 2);
    const std::string path = file(content);
    // This is offset 536633, past the first search buffer, so the search must refill its buffer
    // correctly from short reads before it can see the window.
    const std::size_t at = blockshandler::search_buffer_size + 12345;
    signaturetable table;
    table.add(key_at(content, at), filepart(md5methods::hash(content.data() + at, 65536), 3));

    // The counter is reset before the switch goes on, and the switch goes off before the checks,
    // so the count covers just the three calls between them.
    short_reads.calls = 0;
    short_reads.on = true;
    const std::unique_ptr<md5hashlist> list(blockshandler::get_master_blocks_md5(path));
    const std::unique_ptr<std::vector<std::string>> subs(blockshandler::get_md5_for_sub_blocks(path, 1));
    blockshandler::find_matches(path, table, 0, content.size());
    short_reads.on = false;

    // The file has 2167152 bytes, and 2167152 / 777 is 2789 rounded down. One full pass in cut
    // reads already needs 2790, so a lower count would mean that the replacement read was
    // bypassed.
    EXPECT_GT(short_reads.calls.load(), content.size() / short_reads.most) << "the reads were not cut short";
    ASSERT_TRUE(list);
    EXPECT_EQ(master_digests(content), *list);
    ASSERT_TRUE(subs);
    EXPECT_EQ(md5methods::hash(content.data() + MiB + 65536, 65536), (*subs)[1]);
    EXPECT_EQ(at, table.find(key_at(content, at))->front().position);
}

// Files of several groups of eight master blocks, ending on a group or not,
// read whole or in short pieces.
TEST_F(BlockSearchTest, MasterDigestsOfLargeFiles)
{
    // The sizes are two full groups; two groups plus one full block and one of 5 bytes, 18 digests
    // in all; and one group whose eighth block lacks a single byte.
    for (const std::size_t size : {16 * MiB, 17 * MiB + 5, 8 * MiB - 1}) {
        const std::string content = random_bytes(size, size);
        const std::string path = file(content);
        for (const bool cut : {false, true}) {
            short_reads.on = cut;
            const std::unique_ptr<md5hashlist> list(blockshandler::get_master_blocks_md5(path));
            short_reads.on = false;
            ASSERT_TRUE(list);
            EXPECT_EQ(master_digests(content), *list) << size << " bytes, short reads: " << cut;
        }
    }
}

TEST_F(BlockSearchTest, SubBlockDigestsOfOneMasterBlock)
{
    // Master block 1 holds the last 70000 bytes, which split into one sub-block of 65536 and one
    // of 4464. Master block 2 would start at 2 MiB, past the end, and gives null rather than an
    // empty list.
    const std::string content = random_bytes(MiB + 70000, 3);
    const std::string path = file(content);
    const std::unique_ptr<std::vector<std::string>> last(blockshandler::get_md5_for_sub_blocks(path, 1));
    ASSERT_TRUE(last);
    ASSERT_EQ(2u, last->size());
    EXPECT_EQ(md5methods::hash(content.data() + MiB + 65536, 70000 - 65536), (*last)[1]);
    const std::unique_ptr<std::vector<std::string>> first(blockshandler::get_md5_for_sub_blocks(path, 0));
    ASSERT_TRUE(first);
    EXPECT_EQ(16u, first->size());
    EXPECT_EQ(nullptr, blockshandler::get_md5_for_sub_blocks(path, 2)) << "past the end";
}

TEST_F(BlockSearchTest, HashDiffsListWhatTheOtherSideLacks)
{
    const std::unique_ptr<std::vector<std::uint32_t>> diffs(
        blockshandler::get_hashes_diffs({"a", "b", "c", "a", "d"}, {"c", "a"}));
    // The result holds indices into the first list, in rising order. "b" at 1 and "d" at 4 are
    // absent from the second list, while "a" is present there and is left out at both 0 and 3.
    EXPECT_EQ((std::vector<std::uint32_t>{1, 4}), *diffs);
}

// A window that starts near the end of one 512 KiB buffer is looked at again
// at the start of the next one.
TEST_F(BlockSearchTest, WindowAcrossTheBufferEndIsFound)
{
    const std::string content = random_bytes(2 * MiB, 4);
    // Offset 524188 leaves 100 bytes of the window in the first buffer and 65436 in the next. A
    // search that dropped the unfinished end of a buffer would miss it.
    const std::size_t at = blockshandler::search_buffer_size - 100;
    signaturetable table;
    table.add(key_at(content, at), filepart(md5methods::hash(content.data() + at, 65536), 9));
    blockshandler::find_matches(file(content), table, 0, content.size());
    std::vector<filepart>* parts = table.find(key_at(content, at));
    ASSERT_TRUE(parts);
    EXPECT_TRUE((*parts)[0].found);
    EXPECT_EQ(at, (*parts)[0].position);
}

// Same key, other digest: no match, and the next start offsets are still
// examined.
TEST_F(BlockSearchTest, KeyWithAnotherDigestDoesNotStopTheLanes)
{
    const std::string content = random_bytes(MiB, 5);
    signaturetable table;
    // This entry has the right key for offset 1000 but a digest of unrelated data, so the key test
    // passes and the digest test must reject it. The genuine match starts one byte later.
    table.add(key_at(content, 1000), filepart(md5methods::hash("other", 5), 1));
    table.add(key_at(content, 1001), filepart(md5methods::hash(content.data() + 1001, 65536), 2));
    blockshandler::find_matches(file(content), table, 0, content.size());
    EXPECT_FALSE((*table.find(key_at(content, 1000)))[0].found);
    const filepart& second = table.find(key_at(content, 1001))->back();
    EXPECT_TRUE(second.found);
    EXPECT_EQ(1001u, second.position);
}

TEST_F(BlockSearchTest, WindowMustEndBeforeTheSearchEnd)
{
    const std::string content = random_bytes(MiB, 6);
    signaturetable table;
    table.add(key_at(content, 10), filepart(md5methods::hash(content.data() + 10, 65536), 1));
    const std::string path = file(content);
    // The end is exclusive. The window fills offsets 10 to 65545, so an end of 65545 is one short
    // and 65546, used in the last search, just fits.
    blockshandler::find_matches(path, table, 0, 10 + 65535);
    EXPECT_FALSE(table.find(key_at(content, 10))->front().found);
    blockshandler::find_matches(path, table, 11, MiB);
    EXPECT_FALSE(table.find(key_at(content, 10))->front().found) << "starts after the window";
    // The same table serves all three searches: an entry that was not found stays open for later
    // ones.
    blockshandler::find_matches(path, table, 10, 10 + 65536);
    EXPECT_TRUE(table.find(key_at(content, 10))->front().found);
}

// One platform sub-block is matched once over the life of the table.
TEST_F(BlockSearchTest, FoundOnceAcrossSearches)
{
    const std::string block = random_bytes(65536, 7);
    // The block occurs at 0 and again at 65536 + 1 MiB. The second search runs over the later
    // copy, yet the position must stay 0 because the entry was already taken.
    const std::string content = block + random_bytes(MiB, 8) + block;
    signaturetable table;
    table.add(key_at(block, 0), filepart(md5methods::hash(block.data(), block.size()), 4));
    const std::string path = file(content);
    blockshandler::find_matches(path, table, 0, 65536);
    blockshandler::find_matches(path, table, 65536, content.size());
    EXPECT_EQ(0u, table.find(key_at(block, 0))->front().position);
    EXPECT_EQ(0u, table.unfound(key_at(block, 0)));
}

// Periodic data: every key of the old version recurs all over the new file.
// Once the entries of a key are all found, its windows cost no digest.
TEST_F(BlockSearchTest, NoDigestForAKeyWithNothingLeftToFind)
{
    // The period is 12 bytes and 65536 leaves 4 when divided by 12, so the 16 sub-blocks start at
    // phases 0, 4 and 8 in turn. That gives three distinct contents, with 6, 5 and 5 entries.
    std::string pattern;
    while (pattern.size() < 5 * MiB)
        pattern += "0123456789ab";
    const std::string old = pattern.substr(0, MiB);
    // The leading byte moves the repeated data off the block grid, so the matches are at offsets
    // that are not multiples of a sub-block.
    const std::string now = "x" + pattern.substr(0, 4 * MiB);
    std::unique_ptr<signaturetable> table(platform_signatures(old, {0}));
    const std::string path = file(now);

    digests.windows = 0;
    // Counting starts after the signature table is built, because building it hashes 16 whole
    // sub-blocks too and those would spoil the count.
    digests.on = true;
    blockshandler::find_matches(path, *table, 0, now.size());
    digests.on = false;

    std::size_t found = 0;
    table->for_each([&](std::uint32_t, const filepart& part) { found += part.found ? 1 : 0; });
    EXPECT_EQ(16u, found);
    EXPECT_EQ(16u, digests.windows.load()) << "one digest per match, none for the rest of the file";
}

TEST_F(BlockSearchTest, KeyZeroIsNeverEntered)
{
    signaturetable table;
    // The add is dropped without an error, so code that fills a table need not test for key 0
    // first; platform_signatures relies on this.
    table.add(0, filepart("x", 1));
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(nullptr, table.find(0));
}

TEST_F(BlockSearchTest, XorKeyIsTheXorOfEightBigEndianWords)
{
    std::string window(32, '\0');
    window[0] = 0x12;
    window[4] = 0x10;
    window[31] = 0x7f;
    window[7] = 0x01;
    // The nonzero words are 0x12000000, 0x10000001 and 0x0000007f. Their XOR is 0x0200007e; words
    // read in little-endian order would give another value.
    EXPECT_EQ(0x0200007eu, key_at(window, 0));
}

// A gap of more than 4 GiB between covered blocks becomes adds of at most
// one record each; no length wraps.
TEST_F(BlockSearchTest, GapBeyond4GiBIsSplitIntoRecords)
{
    md5hashlist local;
    const std::uint32_t masters = 4200; // 4200 MiB
    for (std::uint32_t i = 0; i < masters; ++i)
        local.push_back("local" + std::to_string(i));
    // The last local block equals remote block 0 and becomes a copy. The 4199 MiB before it are
    // 4402970624 bytes, a length that cut to 32 bits would come out as 108003328.
    local.back() = "kept";
    const md5hashlist remote = {"kept", "gone"};
    fake_platform platform; // signatures of an empty old version: nothing to find
    const std::uint64_t size = std::uint64_t{masters} * MiB;
    // The digests are made up and the path names no file, so the plan is built from digests and
    // size without 4 GiB of data on disk.
    std::unique_ptr<blockactionlist, void (*)(blockactionlist*)> actions(
        blockshandler::generate_upload_actions(local, remote, dir.child("missing"), size, 1, &platform),
        &free_action_list);
    ASSERT_TRUE(actions);
    ASSERT_EQ(1, platform.signature_requests);
    EXPECT_EQ(blockactionbase::COPY_MASTER, actions->front()->get_type());
    std::uint64_t cursor = 0;
    for (std::size_t i = 1; i < actions->size(); ++i) {
        ASSERT_EQ(blockactionbase::ADD, (*actions)[i]->get_type());
        const auto* add = static_cast<const baaddblock*>((*actions)[i]);
        // Each add must start where the previous one ended, so together with the final sum this
        // shows that the adds leave no hole and do not overlap.
        EXPECT_EQ(cursor, add->position);
        EXPECT_LE(add->length, blockshandler::record_max_length);
        cursor += add->length;
    }
    EXPECT_EQ(size - MiB, cursor);
}

TEST_F(BlockSearchTest, NewFileOfThreeMasterBlocksIsThreeAdds)
{
    fake_platform platform;
    const std::unique_ptr<md5hashlist> local(
        blockshandler::get_master_blocks_md5(file(random_bytes(3 * MiB, 9))));
    // With no remote digests there is nothing to copy from, so the planner asks for no signatures
    // and every byte becomes an add, split at 1 MiB.
    std::unique_ptr<blockactionlist, void (*)(blockactionlist*)> actions(
        blockshandler::generate_upload_actions(*local, md5hashlist(), "", 3 * MiB, 0, &platform),
        &free_action_list);
    ASSERT_EQ(3u, actions->size());
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(MiB, static_cast<const baaddblock*>((*actions)[i])->length);
    EXPECT_EQ(0, platform.signature_requests);
}

TEST_F(BlockSearchTest, NullSignaturesGiveNoPlan)
{
    struct no_signatures : fake_platform
    {
        signaturetable* get_xor_and_md5_sigs(std::int64_t, const std::vector<std::uint32_t>&) override
        {
            return nullptr;
        }
    } platform;
    // The two lists share no digest, so the planner has to ask for signatures. The null answer
    // must end in a null plan, not in one built as if nothing had matched.
    EXPECT_EQ(nullptr, blockshandler::generate_upload_actions({"a"}, {"b"}, "", 10, 1, &platform));
}

TEST(ActionSorterTest, CopiesByPositionThenAdds)
{
    bacopysubblock sub(500, 1);
    bacopymasterblock master(0, 2);
    baaddblock add_early(10, 1, "");
    baaddblock add_late(20, 1, "");
    EXPECT_TRUE(actionsorter::action_sorter(&master, &sub));
    EXPECT_FALSE(actionsorter::action_sorter(&sub, &master));
    EXPECT_TRUE(actionsorter::action_sorter(&sub, &add_early)) << "copy before add, whatever the positions";
    EXPECT_FALSE(actionsorter::action_sorter(&add_early, &sub));
    EXPECT_TRUE(actionsorter::action_sorter(&add_early, &add_late));
    // A null pointer sorts before a real action, and two nulls are equal. The last check matters
    // for sorting, which needs a comparison that is false for equal elements.
    EXPECT_TRUE(actionsorter::action_sorter(nullptr, &sub));
    EXPECT_FALSE(actionsorter::action_sorter(&sub, nullptr));
    EXPECT_FALSE(actionsorter::action_sorter(nullptr, nullptr));
}

} // namespace

} // namespace RUVED_UNITY_ID
