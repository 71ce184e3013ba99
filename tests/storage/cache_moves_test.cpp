/*
 * Runs moves and renames of a folder through the caches and checks four things against each other:
 * the disk, the local and remote trees, the table rows and the calls the engine received. A test
 * first tells platform_ where the folder now lives and under what name, then calls
 * move_remote_folder_in_lists, which is given ids but no name, so the new name can only come from
 * platform_. The numeric codes the call returns are part of what is checked. Later tests change a
 * single tree through the rename, move and sync type calls, which leave the disk alone.
 */
#include "tests/storage/cache_scenario_fixture.h"

#include "tests/support/case_name.h"

#include <algorithm>
#include <set>

namespace RUVED_UNITY_ID {

namespace {

using namespace cachetest;

// The task folder holds A (200) with a.txt and S/s.txt, and an empty
// folder T (300), in both trees and on disk.
class CacheMoves : public CacheScenario
{
protected:
    // Ids are the same in both trees, so one id can be looked up on either side to see which tree
    // has moved. The trees and the disk are filled before start_task, so the task starts with all
    // three in agreement.
    void SetUp() override
    {
        CacheScenario::SetUp();
        for (FolderInfoCustom* root : {local_.get(), remote_.get()}) {
            FolderInfoCustom* a = folder(200, "A", root);
            file(210, "a.txt", a);
            file(211, "s.txt", folder(201, "S", a));
            folder(300, "T", root);
        }
        make_file("A/a.txt", "a");
        make_file("A/S/s.txt", "s");
        make_dir("T");
        start_task();
    }
};

TEST_F(CacheMoves, PlatformRenameMovesTheFolderOnDisk)
{
    platform_.hold_folder(200, root_id, "B");

    EXPECT_EQ(0, caches()->move_remote_folder_in_lists(task, 200, root_id, false, platform_).code);

    EXPECT_FALSE(on_disk("A"));
    EXPECT_TRUE(on_disk("B/a.txt"));
    EXPECT_TRUE(on_disk("B/S/s.txt"));
    // The three flags pick files, folders and the remote tree: "false, true, false" looks for a
    // folder in the local tree, and "false, true, true" for the same path in the remote one.
    EXPECT_EQ(200, caches()->get_path_id(task, at("B"), false, true, false));
    EXPECT_EQ(200, caches()->get_path_id(task, at("B"), false, true, true));
    EXPECT_EQ(211, caches()->get_path_id(task, at("B/S/s.txt"), true, false, false));
    EXPECT_EQ(0, caches()->get_path_id(task, at("A"), false, true, false));
    const std::vector<std::string> expected{"100|Ruved|<NULL>", "200|B|100", "201|S|200", "300|T|100"};
    EXPECT_EQ(expected, rows("LocalFolders"));
    EXPECT_EQ(expected, rows("RemoteFolders"));
    // Counter events first, then one partial sync of the moved folder for
    // the live engine.
    const std::vector<std::string> calls = engine_->calls();
    // Six calls: one deletion and one addition for the folder itself, three additions for S, s.txt
    // and a.txt below it, and the sync.
    ASSERT_EQ(6u, calls.size());
    EXPECT_EQ("counter-:" + at("A"), calls[0]);
    EXPECT_EQ("counter+:" + at("B"), calls[1]);
    // The three content events are compared as a set, because their order among themselves is not
    // part of the contract.
    const std::set<std::string> content(calls.begin() + 2, calls.begin() + 5);
    EXPECT_EQ((std::set<std::string>{"counter+:" + at("B/S"), "counter+:" + at("B/S/s.txt"),
                                     "counter+:" + at("B/a.txt")}),
              content);
    EXPECT_EQ("remote:27:5:200:100:check", calls[5]);
}

// Passing true as the fourth argument also counts the old paths of the content, so the eight
// events are four pairs: the folder's own and one for each of the three entries below it.
TEST_F(CacheMoves, OldContentCountedPutsEachDeletionBeforeItsAddition)
{
    platform_.hold_folder(200, 300, "A");

    EXPECT_EQ(0, caches()->move_remote_folder_in_lists(task, 200, 300, true, platform_).code);

    EXPECT_TRUE(on_disk("T/A/S/s.txt"));
    const std::vector<std::string> calls = engine_->calls_starting("counter");
    ASSERT_EQ(8u, calls.size());
    EXPECT_EQ("counter-:" + at("A"), calls[0]);
    EXPECT_EQ("counter+:" + at("T/A"), calls[1]);
    std::set<std::string> pairs;
    for (std::size_t i = 2; i + 1 < calls.size(); i += 2) {
        // An assertion that stops the test, since substr below throws if the string is shorter
        // than the prefix it cuts.
        ASSERT_EQ(0u, calls[i].find("counter-:" + at("A/")));
        // The prefix is cut without its slash: "counter-:" plus the path of A/S leaves "/S", and
        // the next call must then be the addition of T/A/S.
        const std::string below = calls[i].substr(std::string("counter-:" + at("A")).size());
        EXPECT_EQ("counter+:" + at("T/A") + below, calls[i + 1]);
        pairs.insert(below);
    }
    EXPECT_EQ((std::set<std::string>{"/S", "/S/s.txt", "/a.txt"}), pairs);
    EXPECT_EQ((std::vector<std::string>{"100|Ruved|<NULL>", "200|A|300", "201|S|200", "300|T|100"}),
              rows("LocalFolders"));
}

// T stays in both trees and is missing only on the disk, so the lookups succeed and the failure
// comes from the disk step, after the counter events were registered.
TEST_F(CacheMoves, FailedDiskMoveChangesNothing)
{
    platform_.hold_folder(200, 300, "A");
    std::filesystem::remove_all(at("T")); // the destination's folder is gone from the disk
    const auto local_before = rows("LocalFolders");
    const auto remote_before = rows("RemoteFolders");

    EXPECT_EQ(17, caches()->move_remote_folder_in_lists(task, 200, 300, false, platform_).code);

    EXPECT_TRUE(on_disk("A/S/s.txt"));
    EXPECT_EQ(200, caches()->get_path_id(task, at("A"), false, true, false));
    EXPECT_EQ(200, caches()->get_path_id(task, at("A"), false, true, true));
    EXPECT_EQ(local_before, rows("LocalFolders"));
    EXPECT_EQ(remote_before, rows("RemoteFolders"));
    // Every counter event registered is withdrawn, and nothing is queued.
    std::multiset<std::string> registered, withdrawn;
    // Only the word is cut off, so the sign and the path stay in what is compared: a withdrawn
    // addition cannot stand in for a deletion. Multisets also catch an event withdrawn twice or
    // too few times.
    for (const std::string& call : engine_->calls()) {
        ASSERT_EQ(std::string::npos, call.find("remote:")) << call;
        if (call.compare(0, 7, "counter") == 0)
            registered.insert(call.substr(7));
        else if (call.compare(0, 8, "withdraw") == 0)
            withdrawn.insert(call.substr(8));
    }
    EXPECT_EQ(5u, registered.size());
    EXPECT_EQ(registered, withdrawn);
}

// B is on the disk but in neither tree, so only a look at the disk can find it. No engine call at
// all is expected, unlike a failed disk move, where events are registered and then withdrawn.
TEST_F(CacheMoves, OccupiedDestinationIsNeverReplaced)
{
    platform_.hold_folder(200, root_id, "B");
    make_file("B/other.txt", "local work the caches do not know");
    const auto local_before = rows("LocalFolders");

    EXPECT_EQ(17, caches()->move_remote_folder_in_lists(task, 200, root_id, false, platform_).code);

    EXPECT_EQ("local work the caches do not know", ruvedtest::read_file(at("B/other.txt")));
    EXPECT_TRUE(on_disk("A/S/s.txt"));
    EXPECT_EQ(200, caches()->get_path_id(task, at("A"), false, true, true));
    EXPECT_EQ(local_before, rows("LocalFolders"));
    EXPECT_TRUE(engine_->calls().empty());
}

// Parent 100 and name A are what the trees already hold, so the path does not change; the call
// succeeds without counter events and without a partial sync.
TEST_F(CacheMoves, SamePlaceAndNameTouchesNoDiskAndRewritesTheRows)
{
    platform_.hold_folder(200, root_id, "A");

    EXPECT_EQ(0, caches()->move_remote_folder_in_lists(task, 200, root_id, false, platform_).code);

    EXPECT_TRUE(on_disk("A/a.txt"));
    EXPECT_TRUE(engine_->calls().empty());
    EXPECT_EQ(200, caches()->get_path_id(task, at("A"), false, true, false));
}

// The root is accepted with parent 1, which is no folder of the trees, and its row keeps <NULL> as
// parent. The task's directory keeps its name, and base_ still finds the root in both trees though
// their names now differ.
TEST_F(CacheMoves, RenamedTaskRootRenamesOnlyTheRemoteRoot)
{
    platform_.hold_folder(root_id, 1, "Renamed");

    EXPECT_EQ(0, caches()->move_remote_folder_in_lists(task, root_id, 1, false, platform_).code);

    EXPECT_EQ("Renamed", caches()->get_folder_info(task, base_, true)->name);
    EXPECT_EQ("Ruved", caches()->get_folder_info(task, base_, false)->name);
    EXPECT_EQ("100|Renamed|<NULL>", rows("RemoteFolders").front());
    EXPECT_EQ("100|Ruved|<NULL>", rows("LocalFolders").front());
    EXPECT_TRUE(std::filesystem::exists(base_));
    EXPECT_TRUE(engine_->calls().empty());
}

struct RefusedNameCase
{
    const char* name;
    const char* platform_name;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const RefusedNameCase& c, std::ostream* os)
{
    *os << c.name;
}

class CacheMovesNames : public CacheMoves, public ::testing::WithParamInterface<RefusedNameCase>
{
};

// The same name is tried through the move and through both single-tree renames, as each must
// refuse it by itself. The empty engine record shows the move stops before registering counter
// events.
TEST_P(CacheMovesNames, PlatformNameThatIsNoPathComponentIsRefused)
{
    platform_.hold_folder(200, 300, GetParam().platform_name);
    const auto local_before = rows("LocalFolders");

    EXPECT_EQ(17, caches()->move_remote_folder_in_lists(task, 200, 300, false, platform_).code);
    EXPECT_FALSE(caches()->renameFolderToLocalList(task, 200, GetParam().platform_name));
    EXPECT_FALSE(caches()->renameFolderToRemoteList(task, 200, GetParam().platform_name));

    EXPECT_TRUE(on_disk("A/S/s.txt"));
    EXPECT_TRUE(on_disk("T"));
    EXPECT_FALSE(on_disk("b"));
    EXPECT_EQ(200, caches()->get_path_id(task, at("A"), false, true, false));
    EXPECT_EQ(200, caches()->get_path_id(task, at("A"), false, true, true));
    EXPECT_EQ(local_before, rows("LocalFolders"));
    EXPECT_TRUE(engine_->calls().empty());
}

// Joined to a parent path, ".." would lead to the folder above, "." and "" to the parent itself,
// and "a/b" two levels down, so none of them names one direct child.
const RefusedNameCase refused_names[] = {
    {"DotDot", ".."},
    {"Dot", "."},
    {"Slash", "a/b"},
    {"Empty", ""},
};

INSTANTIATE_TEST_SUITE_P(Names, CacheMovesNames, ::testing::ValuesIn(refused_names), ruvedtest::CaseName());

// One request and the code it must return; fetch_status is what the platform reports when asked
// about the folder.
struct MissingCase
{
    const char* name;
    long long folder;
    long long new_parent;
    int fetch_status; // 0: the platform answers
    int code;
};

void PrintTo(const MissingCase& c, std::ostream* os)
{
    *os << c.name;
}

class CacheMovesMissing : public CacheMoves, public ::testing::WithParamInterface<MissingCase>
{
};

// Asked twice on purpose: a refused move must leave nothing behind that changes the answer to the
// next one.
TEST_P(CacheMovesMissing, CodeTellsWhatIsMissing)
{
    const MissingCase& c = GetParam();
    platform_.hold_folder(c.folder, c.new_parent, "Z");
    platform_.answer_folder_status(c.fetch_status);

    EXPECT_EQ(c.code,
              caches()->move_remote_folder_in_lists(task, c.folder, c.new_parent, false, platform_).code);
    EXPECT_EQ(c.code,
              caches()->move_remote_folder_in_lists(task, c.folder, c.new_parent, false, platform_).code);
    EXPECT_TRUE(on_disk("A/S/s.txt"));
    EXPECT_FALSE(on_disk("Z"));
}

// Platform statuses 1, 2 and 11 become codes 4, 5 and 17. With status 0 the trees decide: an
// unknown destination gives 2, an unknown folder 3, and moving 200 under its own child 201 gives
// 17, since it would close a loop.
const MissingCase missing_cases[] = {
    {"NotOnThePlatform", 200, 300, 1, 4},      {"ForbiddenOnThePlatform", 200, 300, 2, 5},
    {"PlatformFails", 200, 300, 11, 17},       {"DestinationNotInRemoteTree", 200, 999, 0, 2},
    {"FolderNotInRemoteTree", 888, 300, 0, 3}, {"IntoItsOwnSubtree", 200, 201, 0, 17},
};

INSTANTIATE_TEST_SUITE_P(Cases, CacheMovesMissing, ::testing::ValuesIn(missing_cases), ruvedtest::CaseName());

// The task's record is looked up before the platform is asked, so an unknown task costs no
// request.
TEST_F(CacheMoves, NoRecordGivesCode11)
{
    EXPECT_EQ(11, caches()->move_remote_folder_in_lists(task + 1, 200, 300, false, platform_).code);
    EXPECT_TRUE(platform_.requests().empty());
}

TEST_F(CacheMoves, RenameAndMoveInOneTreeFollowTheRow)
{
    EXPECT_TRUE(caches()->renameFolderToLocalList(task, 201, "S2"));
    EXPECT_TRUE(caches()->moveFolderToLocalList(task, 201, 300));
    EXPECT_FALSE(caches()->moveFolderToLocalList(task, 201, 999));
    // Refused only because of the move above: 201 now lies under 300, while at the start it was
    // under 200.
    EXPECT_FALSE(caches()->moveFolderToLocalList(task, 300, 201)); // T into its own subtree
    EXPECT_FALSE(caches()->renameFolderToRemoteList(task, 999, "X"));

    EXPECT_EQ(201, caches()->get_path_id(task, at("T/S2"), false, true, false));
    EXPECT_EQ(201, caches()->get_path_id(task, at("A/S"), false, true, true));
    EXPECT_EQ((std::vector<std::string>{"100|Ruved|<NULL>", "200|A|100", "201|S2|300", "300|T|100"}),
              rows("LocalFolders"));
    EXPECT_EQ((std::vector<std::string>{"100|Ruved|<NULL>", "200|A|100", "201|S|200", "300|T|100"}),
              rows("RemoteFolders"));
    EXPECT_TRUE(on_disk("A/S")); // the disk is the caller's
}

// The remote node goes from Full to Partial when Files is taken out and back to Full when it is
// added again, so the calls change just the given bit and keep the rest. The local node stays
// Full, and an unknown task gives false.
TEST_F(CacheMoves, SyncTypeBitsChangeOnlyTheRemoteNode)
{
    ASSERT_TRUE(caches()->disableFolderSyncType(task, 201, FolderInfoCustom::Files));
    EXPECT_EQ(QFlags<FolderInfoCustom::SyncType>(FolderInfoCustom::Partial),
              caches()->get_folder_info(task, at("A/S"), true)->sync_type);
    EXPECT_EQ(QFlags<FolderInfoCustom::SyncType>(FolderInfoCustom::Full),
              caches()->get_folder_info(task, at("A/S"), false)->sync_type);

    ASSERT_TRUE(caches()->enableFolderSyncType(task, 201, FolderInfoCustom::Files));
    EXPECT_EQ(QFlags<FolderInfoCustom::SyncType>(FolderInfoCustom::Full),
              caches()->get_folder_info(task, at("A/S"), true)->sync_type);
    EXPECT_FALSE(caches()->enableFolderSyncType(task + 1, 201, FolderInfoCustom::Files));
}

} // namespace

} // namespace RUVED_UNITY_ID
