// Platform ids that do not fit in the 4 bytes of the block-upload header:
// such an upload goes by the whole-file road, which carries the full id, so
// a new version never overwrites another file and a new file never lands in
// another folder. Ids that fit still go by blocks.
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/case_name.h"

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

constexpr std::uint64_t header_span = 0x100000000ull; // 2^32

struct LargeIdCase
{
    std::string name;
    std::string path; // the file written on disk
    bool whole_file;  // the upload must leave the block road
};

void PrintTo(const LargeIdCase& c, std::ostream* os)
{
    *os << c.name;
}

class LargeIdUpload : public ScenarioTest, public ::testing::WithParamInterface<LargeIdCase>
{
};

TEST_P(LargeIdUpload, TheUploadReachesTheEntryOfItsOwnId)
{
    const LargeIdCase& c = GetParam();
    // "Large" and "Small/b.txt" have the ids of "Small" and "Small/a.txt"
    // plus 2^32: cut to 4 bytes, they would name those.
    const std::uint64_t small_folder = remote_folder("Small");
    const std::uint64_t small_file = remote_file("Small/a.txt", "a, untouched");
    platform.tree().set_next_id(small_folder + header_span);
    ASSERT_EQ(remote_folder("Large"), small_folder + header_span);
    platform.tree().set_next_id(small_file + header_span);
    ASSERT_EQ(remote_file("Small/b.txt", "b, first version"), small_file + header_span);
    // Every id above 2^32: the folder's and the file's.
    ASSERT_GT(remote_file("Large/c.txt", "c, first version"), header_span);
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    const std::string content = "written on disk: " + c.name + std::string(3000, '*');
    local_file(c.path, content);
    ASSERT_TRUE(wait_idle());

    tree_snapshot expected = {{"Small", folder_mark},
                              {"Large", folder_mark},
                              {"Small/a.txt", md5_hex("a, untouched")},
                              {"Small/b.txt", md5_hex("b, first version")},
                              {"Large/c.txt", md5_hex("c, first version")}};
    expected[c.path] = md5_hex(content);
    expect_both_sides(expected);
    bool by_blocks = false;
    for (const ruvedtest::RecordedRequest& request : platform.requests())
        by_blocks =
            by_blocks || (request.method == "PUT" && request.target.rfind("/api/sync/upload/", 0) == 0);
    EXPECT_EQ(by_blocks, !c.whole_file);
}

// A file made on the disk gets an id above 2^32 from the platform; its
// edit then is that file's new version, under its own name.
class LargeIdEdit : public ScenarioTest, public ::testing::WithParamInterface<std::size_t>
{
};

TEST_P(LargeIdEdit, AFileMadeOnTheDiskThenEditedKeepsItsNameAndEntry)
{
    remote_folder("Docs");
    platform.tree().set_next_id(header_span + 7);
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    local_file("Docs/notes.txt", "first words" + std::string(GetParam(), '.'));
    ASSERT_TRUE(wait_idle());
    const std::uint64_t id = remote_id("Docs/notes.txt");
    ASSERT_GE(id, header_span);

    const std::string edited = "second words" + std::string(GetParam(), '.');
    local_file("Docs/notes.txt", edited);
    ASSERT_TRUE(wait_idle());
    expect_both_sides({{"Docs", folder_mark}, {"Docs/notes.txt", md5_hex(edited)}});
    EXPECT_EQ(remote_id("Docs/notes.txt"), id) << "the edit is the file's new version";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeIdEdit, ::testing::Values(0, 3000, 3u << 20),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return info.param == 0           ? std::string("AFewWords")
                                    : info.param < (1u << 20) ? std::string("AFewKilobytes")
                                                              : std::string("SeveralBlocks");
                         });

INSTANTIATE_TEST_SUITE_P(
    Ids, LargeIdUpload,
    ::testing::Values(LargeIdCase{"NewFileInAFolderWhoseIdFits", "Small/new.txt", false},
                      LargeIdCase{"NewFileInAFolderWhoseIdDoesNotFit", "Large/new.txt", true},
                      LargeIdCase{"NewVersionOfAFileWhoseIdFits", "Small/a.txt", false},
                      LargeIdCase{"NewVersionOfAFileWhoseIdDoesNotFit", "Small/b.txt", true},
                      LargeIdCase{"NewVersionOfAFileInAFolderWhoseIdsDoNotFit", "Large/c.txt", true}),
    ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
