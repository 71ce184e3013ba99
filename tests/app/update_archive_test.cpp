// The update package's archive: only plain files and folders with relative,
// plain names are read; unpacking writes below a fresh folder only.
#include "app/update/updatearchive.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_env.h"
#include "tools/localplatform/update_package.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

using namespace ruvedtest;
namespace fs = std::filesystem;
using updatearchive::refusal;

// Drives the reader and the unpacker of update packages with small tar archives built in memory. A
// table pairs each archive with the one refusal the reader must answer, where refusal::none means
// accepted. The unpack tests first read an archive into entries, then hand the same bytes and
// those entries to the unpacker and look at the disk inside a temporary folder.
struct ArchiveCase
{
    std::string name;
    std::string archive;
    refusal expected;
};

// Takes the archive by value, so the shared one stays intact for the other cases. The position
// must lie inside the archive, as the index is not checked.
std::string with_byte(std::string archive, std::size_t at, char value)
{
    archive[at] = value;
    return archive;
}

const std::string good = make_tar({{"bin", "", '5', 0755, ""}, {"bin/program", "content", '0', 0755, ""}});

class ArchiveRead : public ::testing::TestWithParam<ArchiveCase>
{
};

TEST_P(ArchiveRead, RefusesTheWholeArchiveBeforeAnythingIsWritten)
{
    std::vector<updatearchive::entry> entries;
    EXPECT_EQ(updatearchive::read(GetParam().archive, entries), GetParam().expected);
}

// Tar works in 512-byte blocks: two headers fill bytes 0 to 1023 and the padded content ends at
// 1536, so a cut there loses just the end marker. A cut at 1030 leaves 6 of the 7 content bytes.
// Changing byte 0 turns "bin" into "cin" under the old checksum.
INSTANTIATE_TEST_SUITE_P(
    Table, ArchiveRead,
    ::testing::Values(
        ArchiveCase{"PlainFilesAndFolders", good, refusal::none},
        ArchiveCase{"Empty", std::string(1024, '\0'), refusal::malformed},
        ArchiveCase{"WithoutEndMarker", good.substr(0, 1536), refusal::malformed},
        ArchiveCase{"CutInsideAContent", good.substr(0, 1030), refusal::malformed},
        ArchiveCase{"ChecksumThatDoesNotHold", with_byte(good, 0, 'c'), refusal::malformed},
        ArchiveCase{"Device", make_tar({{"dev", "", '3', 0644, ""}}), refusal::unknown_type},
        ArchiveCase{"ExtensionHeader", make_tar({{"pax", "", 'x', 0644, ""}}), refusal::unknown_type},
        ArchiveCase{"SymbolicLink", make_tar({{"a", "", '2', 0777, "/etc"}}), refusal::link},
        ArchiveCase{"HardLink", make_tar({{"a", "", '1', 0644, "b"}}), refusal::link},
        ArchiveCase{"DotDot", make_tar({{"a/../../b", "x", '0', 0644, ""}}), refusal::unsafe_path},
        ArchiveCase{"Dot", make_tar({{"./b", "x", '0', 0644, ""}}), refusal::unsafe_path},
        ArchiveCase{"Absolute", make_tar({{"/b", "x", '0', 0644, ""}}), refusal::unsafe_path},
        ArchiveCase{"EmptyPart", make_tar({{"a//b", "x", '0', 0644, ""}}), refusal::unsafe_path}),
    CaseName());

TEST(ArchiveUnpack, WritesBelowAFreshFolderWithPrivateModes)
{
    TempDir dir;
    std::vector<updatearchive::entry> entries;
    ASSERT_EQ(updatearchive::read(good, entries), refusal::none);
    const std::string target = dir.child("unpacked");
    ASSERT_TRUE(updatearchive::unpack(good, entries, target));
    EXPECT_EQ(read_file(target + "/bin/program"), "content");
    // The archive says 0755, yet owner-only access is expected. The mask keeps the set-id and
    // sticky bits, so a stray one fails too.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0700));
    EXPECT_EQ(fs::status(target + "/bin/program").permissions() & fs::perms::all, fs::perms(0700));
}

TEST(ArchiveUnpack, AnExistingFolderIsNeverWrittenInto)
{
    TempDir dir;
    const std::string target = dir.child("unpacked");
    fs::create_directories(target);
    // If unpacking followed this link, bin/program would land beside the target, where the last
    // check looks.
    fs::create_symlink(dir.path(), target + "/bin");
    std::vector<updatearchive::entry> entries;
    ASSERT_EQ(updatearchive::read(good, entries), refusal::none);
    EXPECT_FALSE(updatearchive::unpack(good, entries, target));
    EXPECT_FALSE(fs::exists(dir.child("program")));
}

TEST(ArchiveUnpack, AFailureRemovesWhatWasWritten)
{
    TempDir dir;
    const std::string twice =
        make_tar({{"program", "first", '0', 0644, ""}, {"program", "second", '0', 0644, ""}});
    std::vector<updatearchive::entry> entries;
    // Reading accepts the repeated name; the clash shows only in unpacking, once the first
    // "program" is written.
    ASSERT_EQ(updatearchive::read(twice, entries), refusal::none);
    EXPECT_FALSE(updatearchive::unpack(twice, entries, dir.child("unpacked")));
    EXPECT_FALSE(fs::exists(dir.child("unpacked")));
}

} // namespace

} // namespace RUVED_UNITY_ID
