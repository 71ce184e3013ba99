// The block-upload header carries ids in 4 bytes: an id that does not fit is
// never cut, the upload goes by the whole-file road with the full id.
#include "tests/support/case_name.h"
#include "tests/support/temp_env.h"
#include "tests/transfer/delta_support.h"
#include "transfer/blockupload.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using namespace deltatest;

namespace {

constexpr std::int64_t beyond = 0x100000000LL + 7; // 2^32 + 7, cut to 7

struct IdCase
{
    std::string name;
    bool platform_has_it; // a new version (delta) or a new file
    std::int64_t parent_id;
    std::int64_t file_id;
    // An id of 0 in this list stands for a new file. The folder id is not recorded by the fake
    // platform, so it does not show up here.
    std::vector<std::int64_t> whole_file_ids; // empty: by blocks
};

class BlockUploadIds : public ::testing::TestWithParam<IdCase>
{
protected:
    ruvedtest::FakeHome home;
    ruvedtest::TempDir dir;
};

TEST_P(BlockUploadIds, AnIdBeyondTheHeaderGoesWholeNeverCut)
{
    const IdCase& c = GetParam();
    fake_platform platform;
    platform.old = random_bytes(20000, 1);
    platform.has_file = c.platform_has_it;
    platform.says_exists = false;
    // The check hands this id out only when has_file is set. For a new file the header carries the
    // folder's id instead.
    platform.file_id = c.file_id;
    const std::string content = random_bytes(30000, 2);
    const std::string path = dir.child("file.bin");
    ruvedtest::write_file(path, content);

    blockupload upload(platform, 1);
    ASSERT_EQ(blockupload::UPLOADED, upload.upload(path, c.parent_id));
    EXPECT_EQ(platform.whole_file_ids, c.whole_file_ids);
    // The fake platform fills body on the block road alone and whole_file_content on the other, so
    // the two show which road was taken.
    if (c.whole_file_ids.empty()) {
        EXPECT_FALSE(platform.body.empty()) << "sent by blocks";
    } else {
        EXPECT_TRUE(platform.body.empty()) << "no block body with a cut id";
        EXPECT_TRUE(platform.whole_file_content == content);
    }
}

// Which id has to fit depends on the case: the folder's for a new file, the file's own for a new
// version. The third row therefore goes by blocks although its folder id is too large.
INSTANTIATE_TEST_SUITE_P(
    Ids, BlockUploadIds,
    ::testing::Values(IdCase{"NewFileInAFolderWhoseIdFits", false, 42, 77, {}},
                      IdCase{"NewFileInAFolderWhoseIdDoesNotFit", false, beyond, 77, {0}},
                      IdCase{"NewVersionOfAFileWhoseIdFits", true, beyond, 77, {}},
                      IdCase{"NewVersionOfAFileWhoseIdDoesNotFit", true, 42, beyond, {beyond}}),
    ruvedtest::CaseName());

} // namespace

TEST(BlockHeader, IsRefusedForAnIdItCannotCarry)
{
    const std::string md5(32, 'a');
    // Cut to 4 bytes, -1 would turn into 0xFFFFFFFF, which is a valid id and the largest one that
    // fits, while 2^32 would turn into 0. All must be refused with null.
    for (const std::int64_t id : {std::int64_t{-1}, std::int64_t{0x100000000LL}, beyond}) {
        EXPECT_EQ(blockshandler::generate_block_request_header(id, "a.txt", md5, 10), nullptr) << id;
        EXPECT_EQ(blockshandler::generate_block_request_header(id, md5, 10), nullptr) << id;
    }
    blockrequest* fits = blockshandler::generate_block_request_header(std::int64_t{0xFFFFFFFFLL}, md5, 10);
    EXPECT_NE(fits, nullptr);
    free_blockrequest(fits);
}

} // namespace RUVED_UNITY_ID
