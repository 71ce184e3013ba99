// The per-task tree loader against the fake platform: which folders it lists,
// with which depth, and the sync type and content each folder ends with.
#include "api/platform_mapper.h"
#include "tests/api/api_fixture.h"

#include <functional>

namespace apitest {
namespace RUVED_UNITY_ID {
namespace {

using Tree = std::unique_ptr<FolderInfoCustom>;

// Keeps the order of the folder's own list, so a comparison with the result also checks order;
// files of subfolders are not included.
std::vector<std::string> file_names(const FolderInfoCustom* folder)
{
    std::vector<std::string> names;
    for (const FileInfoCustom* file : folder->files)
        names.push_back(file->name);
    return names;
}

// Every child points back at its parent, every file at its folder.
void expect_linked(const FolderInfoCustom* folder)
{
    // Goes down the whole tree, but the parent of the folder passed in first is left unchecked.
    for (const FolderInfoCustom* sub : folder->folders) {
        EXPECT_EQ(sub->parent, folder) << sub->name;
        expect_linked(sub);
    }
    for (const FileInfoCustom* file : folder->files)
        EXPECT_EQ(file->parent, folder) << file->name;
}

// The tree the tests share: root holds projects and other, projects holds synced and beside, and
// synced holds inner, which holds deepest. Each folder except inner has one file, so a file list
// shows whether the loader kept or dropped a folder's content.
class PlatformMapperTest : public PlatformTest
{
protected:
    PlatformMapperTest()
    {
        // Ids from here on lie above 2147483647, the largest signed 32-bit value, so an id
        // narrowed to int on its way through the loader would no longer be found. This has to come
        // before the folders are added.
        platform.tree().set_next_id(3000000000ULL);
        root = account.roots.front();
        projects = platform.tree().add_folder(root, "projects", account.id);
        synced = platform.tree().add_folder(projects, "synced", account.id);
        inner = platform.tree().add_folder(synced, "inner", account.id);
        deepest = platform.tree().add_folder(inner, "deepest", account.id);
        beside = platform.tree().add_folder(projects, "beside", account.id);
        other = platform.tree().add_folder(root, "other", account.id);
        platform.tree().add_file(root, "top.txt", "t", account.id);
        platform.tree().add_file(projects, "plan.txt", "p", account.id);
        platform.tree().add_file(synced, "a.txt", "a", account.id);
        platform.tree().add_file(deepest, "z.txt", "z", account.id);
        platform.tree().add_file(beside, "b.txt", "b", account.id);
        platform.tree().add_file(other, "o.txt", "o", account.id);
    }

    std::uint64_t root = 0, projects = 0, synced = 0, inner = 0, deepest = 0, beside = 0, other = 0;
};

TEST_F(PlatformMapperTest, SyncTypesKeepFilesOnlyInFullFolders)
{
    PlatformMapper mapper(*api);
    const Tree tree(mapper.load({id(synced)}));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->id, ROOT);
    EXPECT_EQ(tree->sync_type, FolderInfoCustom::Partial);
    expect_linked(tree.get());

    // Both spaces are in the tree although nothing in them was asked for, and they carry two flags
    // at once, so the comparison is with the combined value.
    for (const long long space : {SHARED, COMPANY}) {
        const FolderInfoCustom* found = find_folder(tree.get(), space);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->sync_type, FolderInfoCustom::Virtual | FolderInfoCustom::Partial);
    }
    struct Expected
    {
        std::uint64_t id;
        FolderInfoCustom::SyncTypes type;
        std::vector<std::string> files;
    };
    // Root and projects lie on the way to synced: they are Partial and lose top.txt and plan.txt.
    // Their other children, beside and other, are placeholders without files. From synced
    // downwards all is Full and files stay; inner is empty because it has none.
    const Expected table[] = {
        {root, FolderInfoCustom::Partial, {}},       {projects, FolderInfoCustom::Partial, {}},
        {beside, FolderInfoCustom::PlaceHolder, {}}, {other, FolderInfoCustom::PlaceHolder, {}},
        {synced, FolderInfoCustom::Full, {"a.txt"}}, {inner, FolderInfoCustom::Full, {}},
        {deepest, FolderInfoCustom::Full, {"z.txt"}}};
    for (const Expected& row : table) {
        const FolderInfoCustom* found = find_folder(tree.get(), id(row.id));
        ASSERT_NE(found, nullptr) << row.id;
        EXPECT_EQ(found->sync_type, row.type) << found->name;
        EXPECT_EQ(file_names(found), row.files) << found->name;
    }
    // The placeholder of "beside" was not listed below its own level.
    EXPECT_TRUE(find_folder(tree.get(), id(beside))->folders.empty());

    // The order counts: synced alone, the account's root folders, each ancestor from the top down
    // with its direct children (depth 1), and last the whole subtree of synced (depth -1).
    // Ancestors come first because the subtree is hung below a parent that must already be loaded.
    const std::vector<std::string> expected{folder(synced, 0), "/api/folders?depth=0", folder(root, 1),
                                            folder(projects, 1), folder(synced, -1)};
    EXPECT_EQ(listings(), expected);
}

TEST_F(PlatformMapperTest, AncestorGivenLaterStaysPartial)
{
    PlatformMapper mapper(*api);
    // projects is reached twice, as an ancestor of synced and as an id of its own. The first role
    // wins, so it is listed once at depth 1 and never in full.
    const Tree tree(mapper.load({id(synced), id(projects)}));
    ASSERT_NE(tree, nullptr);
    const FolderInfoCustom* ancestor = find_folder(tree.get(), id(projects));
    ASSERT_NE(ancestor, nullptr);
    EXPECT_EQ(ancestor->sync_type, FolderInfoCustom::Partial);
    EXPECT_TRUE(ancestor->files.empty());
    const std::vector<std::string> seen = listings();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), folder(projects, 1)), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), folder(projects, -1)), 0);
}

TEST_F(PlatformMapperTest, RootFolderSyncedQueuesOnlyTheRootAndItself)
{
    PlatformMapper mapper(*api);
    const Tree tree(mapper.load({id(root)}));
    ASSERT_NE(tree, nullptr);
    // A root folder has no ancestors to list, so there is no depth 1 request between the root
    // listing and the full one.
    const std::vector<std::string> expected{folder(root, 0), "/api/folders?depth=0", folder(root, -1)};
    EXPECT_EQ(listings(), expected);
    const FolderInfoCustom* top = find_folder(tree.get(), id(root));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->sync_type, FolderInfoCustom::Full);
    EXPECT_EQ(file_names(top), std::vector<std::string>{"top.txt"});
    // The same folder is a placeholder when synced is the one asked for; here it lies inside the
    // full subtree and keeps its file.
    const FolderInfoCustom* leaf = find_folder(tree.get(), id(other));
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->sync_type, FolderInfoCustom::Full);
    EXPECT_EQ(file_names(leaf), std::vector<std::string>{"o.txt"});
    expect_linked(tree.get());
}

TEST_F(PlatformMapperTest, RootListingFailureGivesNoTree)
{
    // Single folders still answer; the list of root folders alone fails, and without it load has
    // nothing to hang a tree on.
    platform.script_always("GET", "/api/folders", FaultStep::answer(500));
    PlatformMapper mapper(*api);
    EXPECT_EQ(mapper.load({id(synced)}), nullptr);
}

TEST_F(PlatformMapperTest, SyncedFolderThatCannotBeListedIsLeftOut)
{
    // With no rights left on synced, its first listing gives the loader no way up to root and
    // projects.
    platform.tree().set_rights(synced, account.id, NodeRights{false, false, false, false, false, false},
                               account.id);
    PlatformMapper mapper(*api);
    const Tree tree(mapper.load({id(synced)}));
    ASSERT_NE(tree, nullptr);
    // The load goes on to the root folders and then stops: no ancestor and no full listing is
    // requested. The tree still exists, unlike after a 500, but projects is missing along with
    // synced.
    EXPECT_EQ(listings(), (std::vector<std::string>{folder(synced, 0), "/api/folders?depth=0"}));
    EXPECT_EQ(find_folder(tree.get(), id(synced)), nullptr);
    EXPECT_EQ(find_folder(tree.get(), id(projects)), nullptr);
}

TEST_F(PlatformMapperTest, FolderWhoseParentCouldNotBeListedIsFreedAndLogged)
{
    // Created before the load so that the message written during it can be read back below.
    LogFile log;
    // Both ancestors' listings fail: the synchronised folder's full listing
    // then hangs below a parent nobody loaded.
    platform.script("GET", "/api/folder/{id}", {FaultStep(), FaultStep::answer(404), FaultStep::answer(404)});
    PlatformMapper mapper(*api);
    ::testing::internal::CaptureStdout();
    const Tree tree(mapper.load({id(synced)}));
    // The dropped folder is reported in the log and not on the console.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(tree, nullptr);
    // A 404 for root does not end the run: projects and the full subtree of synced are still
    // requested.
    EXPECT_EQ(listings(),
              (std::vector<std::string>{folder(synced, 0), "/api/folders?depth=0", folder(root, 1),
                                        folder(projects, 1), folder(synced, -1)}));
    // Root survives its own failed listing because the list of root folders already supplied it;
    // projects would have come from that failed listing.
    EXPECT_NE(find_folder(tree.get(), id(root)), nullptr);
    EXPECT_EQ(find_folder(tree.get(), id(projects)), nullptr);
    EXPECT_EQ(find_folder(tree.get(), id(synced)), nullptr);
    EXPECT_NE(log.text().find("[PlatformMapper] Parent absent, dossier ignore, id=" + std::to_string(synced)),
              std::string::npos);
}

// A listing that fails for another reason than the folder being gone or
// closed may pass later: the load gives no tree rather than one without the
// synchronised folder, which would start the task with it unsynchronised.
struct FailedListing
{
    // Becomes part of the generated test's name, so it must be unique and hold letters and digits
    // only.
    const char* name;
    // The answers to the folder listings, in the order the loader asks for
    // them: the synchronised folder alone, the ancestors, then its full listing.
    std::vector<FaultStep> steps;
};

class FailedListingTest : public PlatformMapperTest, public ::testing::WithParamInterface<FailedListing>
{
};

TEST_P(FailedListingTest, GivesNoTree)
{
    LogFile log;
    // Each folder listing takes the next step. The list of root folders has another path and takes
    // none, so the steps match the listings of synced, root, projects and synced in full.
    platform.script("GET", "/api/folder/{id}", GetParam().steps);
    PlatformMapper mapper(*api);
    EXPECT_EQ(mapper.load({id(synced)}), nullptr);
    EXPECT_NE(log.text().find("arborescence distante non chargee"), std::string::npos);
}

// A step without an answer of its own lets the request through to the fake platform, which moves a
// failure to a later listing.
const FaultStep pass;

// 402 and the 5xx answers give no tree, where a 404 merely leaves folders out. In the last case
// three passes cover synced, root and projects, and the five 500s then meet the full listing and
// its repeats at other depths.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedListingTest,
    ::testing::Values(FailedListing{"SyncedFolderAloneAnswered500", {FaultStep::answer(500)}},
                      FailedListing{"SyncedFolderAloneAnswered402", {FaultStep::answer(402)}},
                      FailedListing{"AncestorAnswered503", {pass, FaultStep::answer(503)}},
                      FailedListing{"FullListingAnswered500AtEveryDepth",
                                    {pass, pass, pass, FaultStep::answer(500), FaultStep::answer(500),
                                     FaultStep::answer(500), FaultStep::answer(500),
                                     FaultStep::answer(500)}}),
    [](const ::testing::TestParamInfo<FailedListing>& info) { return std::string(info.param.name); });

TEST_F(PlatformMapperTest, FullListingThatPassesOnALowerDepthGivesTheFolder)
{
    // The fourth folder request, the full listing at depth -1, fails once. The script is then used
    // up, so the repeat at a lower depth gets the real answer.
    platform.script("GET", "/api/folder/{id}", {pass, pass, pass, FaultStep::answer(500)});
    PlatformMapper mapper(*api);
    const Tree tree(mapper.load({id(synced)}));
    ASSERT_NE(tree, nullptr);
    // deepest lies two levels below synced, so finding it shows that the lower depth did not cut
    // the subtree short.
    EXPECT_NE(find_folder(tree.get(), id(deepest)), nullptr);
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace apitest
