// The tree model's platform requests against the fake platform, through the real client.
#include "api/tree_platform_adapter.h"
#include "tests/api/api_fixture.h"
#include "tests/support/case_name.h"

#include <algorithm>

namespace RUVED_UNITY_ID {

namespace {

// The fake tree hands out unsigned 64-bit ids while the adapter takes and returns signed ones.
// Converting here keeps both sides of a comparison the same type.
long long as_id(std::uint64_t value)
{
    return static_cast<long long>(value);
}

// Builds one small tree for the tests below: the root holds folder A and c.txt, A holds folder B
// and a.txt, and B holds b.txt. A test on A can thus check both that the answer goes down into B
// and that c.txt stays out.
class TreePlatformAdapter : public apitest::PlatformTest
{
protected:
    // The adapter is built from the api member of the base fixture, which is constructed before
    // this initialiser list runs. The tree is filled afterwards, in the body.
    TreePlatformAdapter() : adapter(*api)
    {
        root = account.roots.front();
        a = platform.tree().add_folder(root, "A", account.id);
        b = platform.tree().add_folder(a, "B", account.id);
        in_a = platform.tree().add_file(a, "a.txt", "a", account.id);
        in_b = platform.tree().add_file(b, "b.txt", "b", account.id);
        outside = platform.tree().add_file(root, "c.txt", "c", account.id);
    }

    std::uint64_t root = 0, a = 0, b = 0, in_a = 0, in_b = 0, outside = 0;
    tree_platform_adapter adapter;
};

// All three files are locked, also the one outside A, so its absence from the answer proves that
// the list is limited to the subtree and not merely to locked files.
TEST_F(TreePlatformAdapter, LockedFilesOfTheFolderSubtreeComeOwnedWithTheirLock)
{
    ruvedtest::NodeLock lock;
    lock.owner_id = "other";
    lock.owner = "Bob";
    for (std::uint64_t file : {in_a, in_b, outside})
        ASSERT_TRUE(platform.tree().lock(file, lock, "other"));

    const std::vector<locked_file> files = adapter.get_locked_files(as_id(a));

    std::vector<long long> ids;
    for (const locked_file& entry : files) {
        ASSERT_TRUE(entry.file);
        ASSERT_TRUE(entry.file->lock);
        EXPECT_EQ("other", entry.file->lock->owner_id);
        EXPECT_EQ("Bob", entry.file->lock->owner);
        EXPECT_FALSE(entry.parent_folder_id) << "the lock list names no parent";
        ids.push_back(entry.file->id);
    }
    // The order of the answer is not part of the check. The expected list is already in ascending
    // order because a.txt was added before b.txt and so has the smaller id.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ((std::vector<long long>{as_id(in_a), as_id(in_b)}), ids);
}

TEST_F(TreePlatformAdapter, LockedFilesOfAnUnknownFolderAreNone)
{
    // An id 1000 past A lies beyond the few nodes the fixture added, so it names no folder. The
    // answer is an empty list, not an error.
    EXPECT_TRUE(adapter.get_locked_files(as_id(a) + 1000).empty());
}

TEST_F(TreePlatformAdapter, FileParentOfAKnownAndAnUnknownFile)
{
    const file_parent_answer known = adapter.get_file_parent_id(as_id(in_b));
    EXPECT_EQ(0, known.status);
    EXPECT_EQ(as_id(b), known.parent_id);

    // A failed lookup is told by the status, 1 here against 0 for the known file, and the parent
    // id is then 0.
    const file_parent_answer unknown = adapter.get_file_parent_id(as_id(in_b) + 1000);
    EXPECT_EQ(1, unknown.status);
    EXPECT_EQ(0, unknown.parent_id);
}

TEST_F(TreePlatformAdapter, WholeTreeOfAFolder)
{
    // With -1 the listing goes below the first level: B comes back as a child of A and already
    // carries its own b.txt.
    const auto listed = adapter.get_folder_infos(as_id(a), -1, apifunctions::Minimal);

    // The status is asserted before the pointer, and the pointer before its fields, since an
    // unknown folder yields status 1 and no tree to dereference.
    ASSERT_EQ(0, listed.second);
    ASSERT_TRUE(listed.first);
    EXPECT_EQ(as_id(a), listed.first->id);
    ASSERT_EQ(1u, listed.first->folders.size());
    ASSERT_EQ(1u, listed.first->files.size());
    EXPECT_EQ(as_id(in_a), listed.first->files.front()->id);
    const FolderInfoCustom* sub = listed.first->folders.front();
    EXPECT_EQ("B", sub->name);
    ASSERT_EQ(1u, sub->files.size());
    EXPECT_EQ("b.txt", sub->files.front()->name);
}

TEST_F(TreePlatformAdapter, UnknownFolderHasNoTree)
{
    const auto listed = adapter.get_folder_infos(as_id(a) + 1000, -1, apifunctions::Minimal);
    EXPECT_EQ(1, listed.second);
    EXPECT_FALSE(listed.first);
}

// The rights are those granted on folder A. When known is false the request goes to an id that
// does not exist, whatever was granted.
struct RightsCase
{
    std::string name;
    bool known;
    ruvedtest::NodeRights rights;
    folder_rights_answer expected;
};
API_CASE_PRINTER(RightsCase)

ruvedtest::NodeRights rights(bool read, bool download, bool write, bool remove)
{
    ruvedtest::NodeRights r;
    r.read = read;
    r.download = download;
    r.write = write;
    r.remove = remove;
    return r;
}

// Builds an expected answer. There is no argument for the read right because the answer has no
// field for it; losing it shows in the status.
folder_rights_answer answer(int status, bool download, bool write, bool remove)
{
    folder_rights_answer r;
    r.status = status;
    r.can_download = download;
    r.can_write = write;
    r.can_delete = remove;
    return r;
}

class TreePlatformRights : public TreePlatformAdapter, public ::testing::WithParamInterface<RightsCase>
{
};

TEST_P(TreePlatformRights, AreReadWithTheRequestStatus)
{
    const RightsCase& c = GetParam();
    // The rights are set on A in the unknown-folder case too, with everything granted, so the
    // refusal there can come only from the id.
    ASSERT_TRUE(platform.tree().set_rights(a, account.id, c.rights, account.id));

    const folder_rights_answer got = adapter.get_folder_rights(c.known ? as_id(a) : as_id(a) + 1000);

    EXPECT_EQ(c.expected.status, got.status);
    EXPECT_EQ(c.expected.can_download, got.can_download);
    EXPECT_EQ(c.expected.can_write, got.can_write);
    EXPECT_EQ(c.expected.can_delete, got.can_delete);
}

// Status 0 passes the three rights through one by one: with download and write withheld,
// NoDownload still reports delete. Without the read right the status is 2, and for an unknown
// folder 1, with all three rights false in both.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreePlatformRights,
    ::testing::Values(
        RightsCase{"Everything", true, rights(true, true, true, true), answer(0, true, true, true)},
        RightsCase{"NoDownload", true, rights(true, false, false, true), answer(0, false, false, true)},
        RightsCase{"WriteOnly", true, rights(true, true, true, false), answer(0, true, true, false)},
        RightsCase{"Unreadable", true, rights(false, false, false, false), answer(2, false, false, false)},
        RightsCase{"UnknownFolder", false, rights(true, true, true, true), answer(1, false, false, false)}),
    ruvedtest::CaseName());

// Where a folder lies: from the fake's tree, or from a scripted status.
struct ChildCase
{
    std::string name;
    bool under_a; // ask for B (under A) rather than the file's sibling folder
    int scripted; // HTTP status to answer instead, 0: none
    int expected;
};
API_CASE_PRINTER(ChildCase)

class TreePlatformChildOf : public TreePlatformAdapter, public ::testing::WithParamInterface<ChildCase>
{
};

TEST_P(TreePlatformChildOf, AnswersTheRequestStatus)
{
    const ChildCase& c = GetParam();
    // This folder is a sibling of A under the root, so asking whether it lies below A must give 1.
    const std::uint64_t beside = platform.tree().add_folder(root, "beside", account.id);
    if (c.scripted != 0)
        platform.script_statuses("GET", "/api/ischildof", {c.scripted});

    EXPECT_EQ(c.expected, adapter.is_child_of(as_id(a), as_id(c.under_a ? b : beside)));
}

// The two scripted cases ask about B, which would answer 0 by itself. Their results, 2 for a 403
// and 11 for a 500, therefore come from the HTTP status and not from the tree.
INSTANTIATE_TEST_SUITE_P(Cases, TreePlatformChildOf,
                         ::testing::Values(ChildCase{"Below", true, 0, 0},
                                           ChildCase{"Elsewhere", false, 0, 1},
                                           ChildCase{"Forbidden", true, 403, 2},
                                           ChildCase{"ServerError", true, 500, 11}),
                         ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
