// "dltoroot": top-level files whose content exists deeper in the same
// folder, against the fake platform.
#include "tests/app/maintenance_fixture.h"

namespace RUVED_UNITY_ID {

namespace {

using namespace maintenancetest;

// The helpers fix the message keys of this routine, so a test states only ids, paths and counts.
class DownloadsAtTheTopTest : public MaintenanceTest
{
protected:
    // The file at the top comes first in both pairs. It is the one that "fix" deletes, while the
    // match below is kept.
    static LogLine found(std::uint64_t top, std::uint64_t match, const std::string& top_path,
                         const std::string& match_path)
    {
        return at("DEBUG", "TV2_DL_TO_ROOT_DELETER_FOUND", std::to_string(top), std::to_string(match),
                  top_path, match_path);
    }
    // Hides the inherited framed, hence the qualified call that supplies this routine's header
    // key.
    static std::vector<LogLine> framed(long long listed, const std::vector<LogLine>& findings)
    {
        return MaintenanceTest::framed("TV2_DL_TO_ROOT_DELETER_HEADER", listed, findings);
    }
};

TEST_F(DownloadsAtTheTopTest, FindsTopFilesWithACopyBelowAndFixDeletesThem)
{
    const std::uint64_t top = account.roots.front();
    // Its match further down is called renamed.jpg: the content decides, and the name plays no
    // part.
    const std::uint64_t photo = file(top, "photo.jpg", "P");
    // Equal to each other but to nothing in a sub-folder, so both stay.
    const std::uint64_t twins[] = {file(top, "twin1", "T"), file(top, "twin2", "T")};
    // Three files below hold "M". The reported match is m1 in A, which is reached before A/deep
    // with m0 and before B with m2.
    const std::uint64_t multi = file(top, "multi.txt", "M");
    // There is a file without a hash at the top and another in B. The pair must not be taken for
    // equal, or this one would be deleted.
    const std::vector<std::uint64_t> no_hash =
        platform.tree().add_bulk({BulkNode{top, -1, false, "nohash", 0, ""}}, account.id);
    const std::uint64_t a = folder(top, "A");
    const std::uint64_t deep = folder(a, "deep");
    file(deep, "m0.txt", "M"); // earlier id, but below a later-listed level
    file(deep, "x2.txt", "X");
    const std::uint64_t m1 = file(a, "m1.txt", "M");
    file(a, "x.txt", "X"); // a duplicate below the top is not looked at
    const std::uint64_t renamed = file(folder(a, "sub"), "renamed.jpg", "P");
    const std::uint64_t b = folder(top, "B");
    file(b, "m2.txt", "M");
    platform.tree().add_bulk({BulkNode{b, -1, false, "nohash-below", 0, ""}}, account.id);

    expect_dry_run_changes_nothing({"dltoroot"});

    EXPECT_FALSE(run({"dltoroot", "fix"}));
    EXPECT_EQ(local_snapshot(), local_at_start) << "nothing local is deleted, here or through a link";
    EXPECT_EQ(deletions(),
              (std::vector<std::string>{deleted_file(photo, false), deleted_file(multi, false)}));
    EXPECT_FALSE(exists(photo));
    EXPECT_FALSE(exists(multi));
    // The matches m1 and renamed must survive, since they hold the remaining content of the
    // deleted files.
    for (const std::uint64_t kept : {twins[0], twins[1], no_hash[0], m1, renamed})
        EXPECT_TRUE(exists(kept)) << kept;

    // The statistics give 2 files found out of 5 at the top: photo, the two twins, multi and
    // nohash. Files below the top are not counted.
    const std::vector<LogLine> one_run =
        framed(root, {found(photo, renamed, "/photo.jpg", "/A/sub/renamed.jpg"),
                      found(multi, m1, "/multi.txt", "/A/m1.txt"),
                      at("DEBUG", "TV2_DL_TO_ROOT_DELETER_STATS", "2", "5")});
    EXPECT_EQ(routine_lines(), twice(one_run)) << "the same lines and summary with and without fix";
}

// Two equal files side by side are no finding, because a match has to lie in a sub-folder. An
// empty folder still logs its header and statistics, with 0 and 0.
TEST_F(DownloadsAtTheTopTest, AFolderWithoutSubFoldersFindsNothing)
{
    const std::uint64_t flat = folder(account.roots.front(), "Flat");
    file(flat, "one", "1");
    file(flat, "same", "1");
    const std::uint64_t empty = folder(account.roots.front(), "Empty");
    EXPECT_FALSE(run({"dltoroot", "fix", std::to_string(flat)}));
    EXPECT_FALSE(run({"dltoroot", "fix", std::to_string(empty)}));
    // The header names the folder given as argument. Both runs write to the same log, so their
    // expected lines are joined in run order.
    std::vector<LogLine> expected = framed(id(flat), {at("DEBUG", "TV2_DL_TO_ROOT_DELETER_STATS", "0", "2")});
    const std::vector<LogLine> second =
        framed(id(empty), {at("DEBUG", "TV2_DL_TO_ROOT_DELETER_STATS", "0", "0")});
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(routine_lines(), expected);
    EXPECT_TRUE(deletions().empty());
}

} // namespace

} // namespace RUVED_UNITY_ID
