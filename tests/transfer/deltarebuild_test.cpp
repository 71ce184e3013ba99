// Every planned body, applied to the platform's old version by the reference
// rebuilder, must give the new file byte for byte.

#include "MiscClasses/md5methods.h"
#include "tests/support/temp_env.h"
#include "tests/transfer/delta_support.h"
#include "transfer/blockupload.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using namespace deltatest;

namespace {

struct versions
{
    std::string old;
    std::string now;
    // False stands for a first upload, where the platform has no old version to copy from.
    bool platform_has_it = true;
};

// One row of the table: the two versions, a limit on the data sent, and checks special to that
// row.
struct delta_case
{
    std::string name;
    std::function<versions()> make;
    // Upper bound on the bytes carried as data.
    std::uint64_t max_data_bytes;
    // May be empty, as in DeletionInMiddle; the test looks before calling it.
    std::function<void(const fake_platform&, const rebuilt&)> extra;
};

void PrintTo(const delta_case& c, std::ostream* out)
{
    *out << c.name;
}

// Works on its own copy of the content. The content must reach 32 bytes into the given sub-block,
// since the fill checks no bounds: sub-block 5 needs at least 327712 bytes.
std::string with_key_zero_sub_block(std::string content, std::size_t sub_block)
{
    std::fill_n(content.begin() + sub_block * blockshandler::sub_block_size, 32, '\0');
    return content;
}

// Made on first use inside a case, not when the cases are listed: every run
// of the program lists them, whichever case it runs.
const std::string& base_content()
{
    // Four whole master blocks and a tail of 12345 bytes. The tail is shorter than a sub-block, so
    // once its block changes it can only travel as data; that is the 12345 in the limits below.
    static const std::string base = random_bytes(4 * MiB + 12345, 1);
    return base;
}

std::vector<delta_case> cases()
{
    return {
        {"Identical",
         [] {
             // All five master blocks match, the short one included, so nothing is left to search
             // and no signatures are requested.
             const std::string& base = base_content();
             return versions{base, base};
         },
         0,
         [](const fake_platform& p, const rebuilt& r) {
             EXPECT_EQ(5u, r.copy_records);
             EXPECT_EQ(0, p.signature_requests);
         }},
        {"Append",
         [] {
             // Blocks 0 to 3 still match. The new block 4 holds the old tail and the added bytes,
             // 12345 + 307200 = 319545, all sent as data and well below the limit.
             const std::string& base = base_content();
             return versions{base, base + random_bytes(300 * KiB, 2)};
         },
         300 * KiB + MiB,
         [](const fake_platform& p, const rebuilt& r) {
             EXPECT_EQ(1, r.type);
             EXPECT_EQ(std::vector<std::uint32_t>{4}, p.last_masters)
                 << "only the old short tail is searched for";
         }},
        {"ThreeByteInsertAtStart",
         [] {
             // Three bytes in front shift every master block, so none matches, yet the 64 whole
             // sub-blocks are found again 3 bytes further on. The limit leaves room for missing
             // one of them.
             const std::string& base = base_content();
             return versions{base, "abc" + base};
         },
         3 + 12345 + 64 * KiB,
         [](const fake_platform& p, const rebuilt& r) {
             EXPECT_EQ(1, p.signature_requests);
             EXPECT_GT(r.copy_records, 60u);
         }},
        {"DeletionInMiddle",
         [] {
             // The cut removes sub-block 32 and the first 36 KiB of sub-block 33. The 28 KiB left
             // of 33 and the tail match nothing and go as data.
             const std::string& base = base_content();
             return versions{base, base.substr(0, 2 * MiB) + base.substr(2 * MiB + 100 * KiB)};
         },
         2 * 64 * KiB + 12345, nullptr},
        {"MovedMasterBlock",
         [] {
             // The new order is 0, 2, 3, 1 and then the tail, still at block 4. A master block is
             // matched by digest wherever it lies, so no search is needed.
             const std::string& base = base_content();
             // Master block 1 moves to the end.
             const std::string moved = base.substr(0, MiB) + base.substr(2 * MiB, 2 * MiB) +
                                       base.substr(MiB, MiB) + base.substr(4 * MiB);
             return versions{base, moved};
         },
         12345, [](const fake_platform&, const rebuilt& r) { EXPECT_GE(r.copy_records, 4u); }},
        {"DuplicatedSubBlock",
         [] {
             // Everything after the first MiB moves by one sub-block. The second copy of sub-block
             // 16 finds its entry already used and goes as data, which with the tail is exactly
             // the limit.
             const std::string& base = base_content();
             // Sub-block 16 written twice in a row: the platform gives it once.
             return versions{base, base.substr(0, MiB) + base.substr(MiB, 64 * KiB) + base.substr(MiB)};
         },
         64 * KiB + 12345,
         [](const fake_platform&, const rebuilt& r) {
             EXPECT_EQ(1, std::count(r.sub_indices.begin(), r.sub_indices.end(), 16u));
         }},
        {"SubBlockWithKeyZero",
         [] {
             const std::string& base = base_content();
             const std::string old = with_key_zero_sub_block(base, 5);
             // The extra byte in front breaks every master match and so forces the sub-block
             // search. Sub-block 5 must then come as data while its neighbour 6 is still copied;
             // the limit is the sum of that byte, the tail and one sub-block.
             return versions{old, "x" + old};
         },
         1 + 12345 + 64 * KiB,
         [](const fake_platform&, const rebuilt& r) {
             EXPECT_EQ(0, std::count(r.sub_indices.begin(), r.sub_indices.end(), 5u));
             EXPECT_EQ(1, std::count(r.sub_indices.begin(), r.sub_indices.end(), 6u));
         }},
        {"EmptyFile",
         [] {
             return versions{"", "", false};
         },
         0,
         [](const fake_platform&, const rebuilt& r) {
             EXPECT_EQ(0, r.type);
             EXPECT_TRUE(r.content.empty());
         }},
        {"NewFileOf1048577Bytes",
         [] {
             // With no old version each master block is added by itself, here a full one and one
             // of a single byte.
             return versions{"", random_bytes(MiB + 1, 3), false};
         },
         MiB + 1,
         [](const fake_platform&, const rebuilt& r) {
             EXPECT_EQ(0, r.type);
             EXPECT_EQ((std::vector<std::uint32_t>{MiB, 1}), r.record_lengths);
         }},
        {"ChangeOf25MiBSplitIntoRecords",
         [] {
             const std::string old = random_bytes(27 * MiB, 4);
             // Only blocks 0 and 26 survive. The 25 MiB between them form one gap, which is cut at
             // the record limit into 10, 10 and 5 MiB.
             return versions{old, old.substr(0, MiB) + random_bytes(25 * MiB, 5) + old.substr(26 * MiB)};
         },
         25 * MiB,
         [](const fake_platform&, const rebuilt& r) {
             EXPECT_EQ((std::vector<std::uint32_t>{10 * MiB, 10 * MiB, 5 * MiB}), r.record_lengths);
         }},
    };
}

class DeltaRebuildTest : public ::testing::TestWithParam<delta_case>
{
protected:
    ruvedtest::FakeHome home;
    ruvedtest::TempDir dir;
};

TEST_P(DeltaRebuildTest, BodyRebuildsTheNewFile)
{
    const delta_case& c = GetParam();
    const versions v = c.make();
    fake_platform platform;
    platform.old = v.old;
    platform.has_file = v.platform_has_it;
    platform.says_exists = false;
    const std::string path = dir.child("file.bin");
    ruvedtest::write_file(path, v.now);

    blockupload upload(platform, 1);
    ASSERT_EQ(blockupload::UPLOADED, upload.upload(path, 42));

    // Uses nothing but the old version and the body sent, so an error in the plan cannot be hidden
    // by the new file.
    const rebuilt r = rebuild(v.old, platform.body);
    ASSERT_TRUE(r.ok) << r.why;
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary content.
    EXPECT_TRUE(r.content == v.now) << "rebuilt file differs";
    EXPECT_LE(r.data_bytes, c.max_data_bytes);
    for (const std::uint32_t length : r.record_lengths)
        EXPECT_LE(length, blockshandler::record_max_length);
    if (c.extra)
        c.extra(platform, r);
}

// Without a digest from the caller, the upload takes the file's MD5 and its
// master digests from one read; the body is the one sent when the caller
// gives both.
TEST_P(DeltaRebuildTest, OneReadGivesTheSameBodyAsGivenDigests)
{
    const delta_case& c = GetParam();
    const versions v = c.make();
    const std::string path = dir.child("file.bin");
    ruvedtest::write_file(path, v.now);
    std::string whole;
    const std::unique_ptr<md5hashlist> masters(blockshandler::get_master_blocks_md5(path, whole));
    ASSERT_TRUE(masters);
    EXPECT_EQ(whole, md5methods::hash(v.now.data(), v.now.size()));
    EXPECT_EQ(*masters, master_digests(v.now));

    std::string bodies[2];
    // Round 0 leaves the digests to the upload and round 1 hands them in. Each round has a fresh
    // platform, so nothing stored by the first can alter the second body.
    for (int given = 0; given < 2; ++given) {
        fake_platform platform;
        platform.old = v.old;
        platform.has_file = v.platform_has_it;
        platform.says_exists = false;
        blockupload upload(platform, 1);
        ASSERT_EQ(blockupload::UPLOADED,
                  given ? upload.upload(path, 42, whole, masters.get()) : upload.upload(path, 42));
        bodies[given] = platform.body;
    }
    EXPECT_TRUE(bodies[0] == bodies[1]) << "the bodies differ";
}

// Same plans, checked on the action list itself: copies first, then adds,
// each group by position, adds covering exactly what copies leave.
TEST_P(DeltaRebuildTest, ActionsAreSortedAndCoverTheFile)
{
    const delta_case& c = GetParam();
    const versions v = c.make();
    fake_platform platform;
    platform.old = v.old;
    const std::string path = dir.child("file.bin");
    ruvedtest::write_file(path, v.now);
    const std::unique_ptr<md5hashlist> local(blockshandler::get_master_blocks_md5(path));
    ASSERT_TRUE(local);
    std::unique_ptr<blockactionlist, void (*)(blockactionlist*)> actions(
        blockshandler::generate_upload_actions(*local, master_digests(v.old), path, v.now.size(), 77,
                                               &platform),
        &free_action_list);
    ASSERT_TRUE(actions);
    EXPECT_TRUE(std::is_sorted(actions->begin(), actions->end(), &actionsorter::action_sorter));
    // One flag for each byte of the new file. The assertion in the loop rules out double cover and
    // the final count rules out gaps.
    std::vector<bool> covered(v.now.size(), false);
    for (const blockactionbase* action : *actions) {
        const std::uint64_t position = actionsorter::position_of(action);
        // Copies carry no length of their own, so it follows from the type; this start value is
        // the one for a sub-block copy.
        std::uint64_t length = blockshandler::sub_block_size;
        if (action->get_type() == blockactionbase::ADD)
            length = static_cast<const baaddblock*>(action)->length;
        else if (action->get_type() == blockactionbase::COPY_MASTER)
            length = blockshandler::master_block_size;
        // The second bound is for a copied short last block, counted here as a full MiB though the
        // file ends earlier.
        for (std::uint64_t i = position; i < position + length && i < covered.size(); ++i) {
            ASSERT_FALSE(covered[i]) << "byte " << i << " covered twice";
            covered[i] = true;
        }
    }
    EXPECT_EQ(std::count(covered.begin(), covered.end(), false), 0);
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, DeltaRebuildTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<delta_case>& info) { return info.param.name; });

} // namespace

} // namespace RUVED_UNITY_ID
