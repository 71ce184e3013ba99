/*
 * Checks that removing or moving cached entries keeps four things in step: the local tree, the
 * remote tree, their database rows and the files on disk. The fixture builds the same small tree
 * in both caches and on disk, starts the task, then installs a recorder for the ignores the caches
 * ask for. A test then calls the folder manager and compares the returned code with the trees, the
 * rows and the disk. Where the platform is involved, a double supplies its answer and records the
 * requests, and tables of cases pair those answers with the expected codes.
 */
#include "tests/storage/cache_scenario_fixture.h"

#include "model/ignore_list_service.h"
#include "tests/support/case_name.h"

namespace RUVED_UNITY_ID {

namespace {

using namespace cachetest;

// Both a.txt and s.txt are written with this content, so the cached hash agrees with the disk
// until a test rewrites a file.
const std::string md5_of_a = "0cc175b9c0f1b6a831c399e269772661"; // content "a"

// Records the entries the caches add and take back.
class RecordingIgnores : public ignore_list_service
{
public:
    // The prefix is ignore+ for a creation and ignore- for any other kind. Tickets count up from
    // 1, so a test's first ignore is given back as take-back:1 and its second as take-back:2.
    std::uint64_t add_ignore(int, const std::string& path, change kind) override
    {
        calls.push_back((kind == change::creation ? "ignore+:" : "ignore-:") + path);
        return ++last;
    }
    void remove_ignore(std::uint64_t ticket) override
    {
        calls.push_back("take-back:" + std::to_string(ticket));
    }

    // Ignores and take-backs share one list, so comparing it checks their relative order as well
    // as their content.
    std::vector<std::string> calls;
    std::uint64_t last = 0;
};

// A (200) with a.txt (210, content "a") and S (201) with s.txt (211); an
// empty T (300); in both trees and on disk.
class CacheRemovals : public CacheScenario
{
protected:
    void SetUp() override
    {
        CacheScenario::SetUp();
        // The same ids go under both roots, so a later difference between the two trees comes from
        // the call under test. With the root, that makes four folder rows and two file rows per
        // tree.
        for (FolderInfoCustom* root : {local_.get(), remote_.get()}) {
            FolderInfoCustom* a = folder(200, "A", root);
            file(210, "a.txt", a, md5_of_a);
            file(211, "s.txt", folder(201, "S", a), md5_of_a);
            folder(300, "T", root);
        }
        make_file("A/a.txt", "a");
        make_file("A/S/s.txt", "a");
        make_dir("T");
        start_task();
        // Installed after the task has started, so the list holds only what the test itself causes
        // and can be compared whole.
        ignores_ = std::make_shared<RecordingIgnores>();
        ignore_list_service_slot().install(ignores_);
    }
    void TearDown() override
    {
        // The slot is emptied before the base fixture shuts down, so nothing can reach this test's
        // recorder during the shutdown.
        ignore_list_service_slot().install(nullptr);
        CacheScenario::TearDown();
    }

    std::shared_ptr<RecordingIgnores> ignores_;
};

// One removal of a.txt: the option decides whether the disk may be touched, and the content
// decides whether the file still matches the cached hash. The disk file goes only when both allow
// it.
struct LocalFileCase
{
    const char* name;
    delete_option::delete_option option;
    const char* content; // written over a.txt before the removal
    bool stays_on_disk;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const LocalFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class CacheRemovalsLocalFile : public CacheRemovals, public ::testing::WithParamInterface<LocalFileCase>
{
};

// The call succeeds and forgets the local node and row in all three cases; only the fate of the
// disk file differs.
TEST_P(CacheRemovalsLocalFile, NodeAndRowGoTheDiskOnlyWhenTheContentIsTheCachedOne)
{
    const LocalFileCase& c = GetParam();
    ruvedtest::write_file(at("A/a.txt"), c.content);

    EXPECT_EQ(0, caches()->remove_file_from_local_list(task, 210, c.option).code);

    EXPECT_EQ(c.stays_on_disk, on_disk("A/a.txt"));
    if (c.stays_on_disk) {
        EXPECT_EQ(c.content, ruvedtest::read_file(at("A/a.txt")));
    }
    // For file_exists and folder_exists, true selects the local tree. The last argument of
    // get_path_id works the other way round: there, true selects the remote tree.
    EXPECT_FALSE(caches()->file_exists(task, 210, true));
    EXPECT_TRUE(caches()->file_exists(task, 210, false));
    EXPECT_EQ(std::vector<std::string>{"211|s.txt|201"}, rows("LocalFiles"));
    EXPECT_EQ(2u, rows("RemoteFiles").size());
}

// In the second case the cached hash is that of "a" while the disk holds "edited here", so
// deletion is asked for but the file survives. The third has matching content and survives because
// of the option alone.
const LocalFileCase local_file_cases[] = {
    {"UnchangedIsDeleted", delete_option::delete_on_disk, "a", false},
    {"EditedLocallyIsKept", delete_option::delete_on_disk, "edited here", true},
    {"KeepOnDiskIsKept", delete_option::keep_on_disk, "a", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, CacheRemovalsLocalFile, ::testing::ValuesIn(local_file_cases),
                         ruvedtest::CaseName());

TEST_F(CacheRemovals, IdZeroAndUnknownIds)
{
    // Id 0 is handled differently by kind: removing local file 0 counts as success with nothing
    // done, while removing folder 0 is an error, 17.
    EXPECT_EQ(0, caches()->remove_file_from_local_list(task, 0, delete_option::delete_on_disk).code);
    EXPECT_FALSE(caches()->remove_file_from_remote_list(task, 0));
    EXPECT_EQ(17, caches()->remove_folder_from_local_list(task, 0, delete_option::keep_on_disk).code);
    EXPECT_EQ(17, caches()->remove_folder_from_remote_list(task, 0).code);
    // Both the task and the id are unusable here. The answer is 17 and not 11, so the zero id is
    // tested before the task is looked up.
    EXPECT_EQ(17, caches()->remove_folder_content_from_remote_list(task + 1, 0).code);
    // An id that is in no tree gives 3, and a task without caches gives 11.
    EXPECT_EQ(3, caches()->remove_file_from_local_list(task, 999, delete_option::delete_on_disk).code);
    EXPECT_EQ(3, caches()->remove_folder_from_local_list(task, 999, delete_option::delete_on_disk).code);
    EXPECT_EQ(11, caches()->remove_file_from_local_list(task + 1, 210, delete_option::delete_on_disk).code);
    EXPECT_EQ(11, caches()->remove_folder_from_remote_list(task + 1, 200).code);
    EXPECT_EQ(4u, rows("LocalFolders").size());
    EXPECT_TRUE(on_disk("A/a.txt"));
}

TEST_F(CacheRemovals, FolderForgottenWithItsSubtree)
{
    const list_manipulation_status kept =
        caches()->remove_folder_from_local_list(task, 200, delete_option::keep_on_disk);

    EXPECT_EQ(0, kept.code);
    // The message carries the full path of the folder that was removed.
    EXPECT_EQ(at("A"), kept.message);
    EXPECT_TRUE(on_disk("A/S/s.txt"));
    // Removing 200 takes 201 with it, so only the root and T keep their rows. The remote tree is
    // untouched until its own removal below.
    EXPECT_EQ((std::vector<std::string>{"100|Ruved|<NULL>", "300|T|100"}), rows("LocalFolders"));
    EXPECT_TRUE(rows("LocalFiles").empty());
    EXPECT_FALSE(caches()->folder_exists(task, 201, true));
    EXPECT_FALSE(caches()->file_exists(task, 211, true));
    EXPECT_TRUE(caches()->folder_exists(task, 201, false));

    EXPECT_EQ(0, caches()->remove_folder_from_remote_list(task, 200).code);
    EXPECT_EQ((std::vector<std::string>{"100|Ruved|<NULL>", "300|T|100"}), rows("RemoteFolders"));
    EXPECT_TRUE(rows("RemoteFiles").empty());
}

TEST_F(CacheRemovals, FolderDeletedOnDiskWhateverItsContent)
{
    // This breaks the hash match that protects a single edited file. Removing a folder with
    // delete_on_disk makes no such comparison, so the edited file goes with A.
    ruvedtest::write_file(at("A/S/s.txt"), "edited");

    const list_manipulation_status removed =
        caches()->remove_folder_from_local_list(task, 200, delete_option::delete_on_disk);

    EXPECT_EQ(0, removed.code);
    EXPECT_FALSE(on_disk("A"));
    EXPECT_TRUE(on_disk("T"));
}

TEST_F(CacheRemovals, RemovalOutsideOrOfTheBaseDeletesNothing)
{
    const std::string outside = home_.root() + "/Elsewhere";
    ruvedtest::write_file(outside, "not ours");
    // Inside the task folder but made after the start and given no node, so it shows that being
    // below the base isn't enough for a deletion.
    make_file("Unknown/u.txt", "not in the caches");

    // Four paths that must not reach the disk: the base itself, an absolute path elsewhere, a path
    // that climbs out through "..", and one that has no node in the local tree.
    caches()->remove_path_from_local_list(task, base_, delete_option::delete_on_disk);
    caches()->remove_path_from_local_list(task, outside, delete_option::delete_on_disk);
    caches()->remove_path_from_local_list(task, at("../Elsewhere"), delete_option::delete_on_disk);
    caches()->remove_path_from_local_list(task, at("Unknown"), delete_option::delete_on_disk);
    // The root is refused by id as well, in both trees, with the same code as id 0.
    EXPECT_EQ(17, caches()->remove_folder_from_local_list(task, root_id, delete_option::delete_on_disk).code);
    EXPECT_EQ(17, caches()->remove_folder_from_remote_list(task, root_id).code);

    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_TRUE(on_disk("Unknown/u.txt"));
    EXPECT_TRUE(on_disk("A/a.txt"));
    EXPECT_EQ(4u, rows("LocalFolders").size());
    EXPECT_EQ(4u, rows("RemoteFolders").size());
}

TEST_F(CacheRemovals, PathRemovedFromTheLocalTreeAndTheDisk)
{
    // One call names a folder and the other a file, each with a different option. A/S loses its
    // node, its row and its directory; a.txt loses only its node and row.
    caches()->remove_path_from_local_list(task, at("A/S"), delete_option::delete_on_disk);
    caches()->remove_path_from_local_list(task, at("A/a.txt"), delete_option::keep_on_disk);

    EXPECT_FALSE(on_disk("A/S"));
    EXPECT_TRUE(on_disk("A/a.txt"));
    EXPECT_EQ((std::vector<std::string>{"100|Ruved|<NULL>", "200|A|100", "300|T|100"}), rows("LocalFolders"));
    EXPECT_TRUE(rows("LocalFiles").empty());
    EXPECT_EQ(4u, rows("RemoteFolders").size());
}

TEST_F(CacheRemovals, RemotePathForgottenWithoutAskingThePlatform)
{
    // The last argument says whether to ask the platform. With false, A/S is simply forgotten.
    // With true, the base and an unknown path still succeed without a request, because neither
    // gives an entry to delete.
    EXPECT_EQ(0, caches()->remove_path_from_remote_list(task, at("A/S"), platform_, false).code);
    EXPECT_EQ(0, caches()->remove_path_from_remote_list(task, base_, platform_, true).code);
    EXPECT_EQ(0, caches()->remove_path_from_remote_list(task, at("X/Y"), platform_, true).code);
    EXPECT_EQ(11, caches()->remove_path_from_remote_list(task + 1, at("A"), platform_, true).code);

    EXPECT_TRUE(platform_.requests().empty());
    EXPECT_EQ((std::vector<std::string>{"100|Ruved|<NULL>", "200|A|100", "300|T|100"}),
              rows("RemoteFolders"));
    EXPECT_EQ(std::vector<std::string>{"210|a.txt|200"}, rows("RemoteFiles"));
    EXPECT_EQ(4u, rows("LocalFolders").size());
}

// Pairs the platform's answer to a deletion with the code the caches return for it.
struct PlatformAnswerCase
{
    const char* name;
    bool folder; // the path names A, else A/a.txt
    // Folders and files number their answers differently, so this value has a meaning only
    // together with the kind. For example, 2 is a refusal for a folder (code 5) but a conflict for
    // a file (code 0).
    int answer;
    int code;
};

void PrintTo(const PlatformAnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class CacheRemovalsPlatform : public CacheRemovals, public ::testing::WithParamInterface<PlatformAnswerCase>
{
};

TEST_P(CacheRemovalsPlatform, PlatformAnswerMapsToItsCode)
{
    const PlatformAnswerCase& c = GetParam();
    // Sets the same value for both kinds of deletion; the path then decides which one is used.
    platform_.answer_deletions(c.answer, c.answer);
    const std::string path = c.folder ? at("A") : at("A/a.txt");

    EXPECT_EQ(c.code, caches()->remove_path_from_remote_list(task, path, platform_, true).code);

    EXPECT_EQ(std::vector<std::string>{c.folder ? "delete-folder:200" : "delete-file:210"},
              platform_.requests());
    const bool forgotten = c.code == 0;
    // The two middle flags restrict the lookup to files or to folders. An id of 0 means the path
    // is no longer in the remote tree.
    EXPECT_EQ(!forgotten, caches()->get_path_id(task, path, !c.folder, c.folder, true) != 0);
    // A folder takes its files with it (a.txt and s.txt), a file itself.
    const std::size_t files_left = !forgotten ? 2u : c.folder ? 0u : 1u;
    EXPECT_EQ(files_left, rows("RemoteFiles").size());
    EXPECT_EQ(4u, rows("LocalFolders").size());
}

// An entry the platform no longer has counts as deleted, so "not found" gives 0 and the node is
// forgotten. A refusal or an unknown answer leaves the node and its rows in place, so the cache
// still shows what the platform holds.
const PlatformAnswerCase platform_answers[] = {
    {"FolderOk", true, 0, 0},
    {"FolderNotFound", true, 1, 0},
    {"FolderForbidden", true, 2, 5},
    {"FolderPaymentRequired", true, 8, 8},
    {"FolderInvalidAccount", true, 9, 16},
    {"FolderUnknown", true, 11, 17},
    {"FileOk", false, 1, 0},
    {"FileNotFound", false, 0, 0},
    {"FileConflicted", false, 2, 0},
    {"FileForbidden", false, 3, 5},
    {"FilePaymentRequired", false, 4, 8},
    {"FileInvalidAccount", false, 5, 16},
    {"FileUnknown", false, 6, 17},
};

INSTANTIATE_TEST_SUITE_P(Answers, CacheRemovalsPlatform, ::testing::ValuesIn(platform_answers),
                         ruvedtest::CaseName());

TEST_F(CacheRemovals, FolderContentForgottenTheFolderStays)
{
    // Subfolder 201 and files 210 and 211 go, but 200 keeps its own node and row, unlike with
    // remove_folder_from_remote_list.
    EXPECT_EQ(0, caches()->remove_folder_content_from_remote_list(task, 200).code);

    EXPECT_EQ((std::vector<std::string>{"100|Ruved|<NULL>", "200|A|100", "300|T|100"}),
              rows("RemoteFolders"));
    EXPECT_TRUE(rows("RemoteFiles").empty());
    EXPECT_TRUE(caches()->folder_exists(task, 200, false));
    EXPECT_FALSE(caches()->folder_exists(task, 201, false));
    EXPECT_EQ(3, caches()->remove_folder_content_from_remote_list(task, 999).code);
}

TEST_F(CacheRemovals, PlatformFileRenameMovesTheFileOnDisk)
{
    // The platform now has file 210 in folder 300 as b.txt. The call below passes only the ids, so
    // the new name has to come from this answer.
    platform_.hold_file(210, 300, "b.txt");

    EXPECT_EQ(0, caches()->move_remote_file_in_lists(task, 210, 300, platform_).code);

    EXPECT_FALSE(on_disk("A/a.txt"));
    EXPECT_EQ("a", ruvedtest::read_file(at("T/b.txt")));
    // A move on disk looks like a deletion followed by a creation, so both paths are announced. No
    // take-back follows a move that succeeded.
    EXPECT_EQ((std::vector<std::string>{"ignore-:" + at("A/a.txt"), "ignore+:" + at("T/b.txt")}),
              ignores_->calls);
    // The move has to show in both trees. The parent id is checked on the node itself, since
    // finding the file by path wouldn't reveal a stale one.
    for (bool remote : {false, true}) {
        EXPECT_EQ(210, caches()->get_path_id(task, at("T/b.txt"), true, false, remote));
        const auto t = caches()->get_folder_info(task, at("T"), remote);
        ASSERT_EQ(1u, t->files.size());
        EXPECT_EQ(300, t->files.back()->parent_id);
    }
    EXPECT_EQ((std::vector<std::string>{"210|b.txt|300", "211|s.txt|201"}), rows("LocalFiles"));
    EXPECT_EQ((std::vector<std::string>{"210|b.txt|300", "211|s.txt|201"}), rows("RemoteFiles"));
}

TEST_F(CacheRemovals, FailedFileMoveChangesNothing)
{
    platform_.hold_file(210, 300, "b.txt");
    // The folder stays in both trees but is gone from the disk, so the checks on the caches pass
    // and the move itself fails.
    std::filesystem::remove_all(at("T"));

    EXPECT_EQ(17, caches()->move_remote_file_in_lists(task, 210, 300, platform_).code);

    EXPECT_TRUE(on_disk("A/a.txt"));
    // Both ignores were already placed when the move failed, so both tickets are given back; left
    // in place, they would still cover changes that never came.
    EXPECT_EQ((std::vector<std::string>{"ignore-:" + at("A/a.txt"), "ignore+:" + at("T/b.txt"), "take-back:1",
                                        "take-back:2"}),
              ignores_->calls);
    EXPECT_EQ(210, caches()->get_path_id(task, at("A/a.txt"), true, false, false));
    EXPECT_EQ(210, caches()->get_path_id(task, at("A/a.txt"), true, false, true));
    EXPECT_EQ((std::vector<std::string>{"210|a.txt|200", "211|s.txt|201"}), rows("LocalFiles"));
}

struct FileMoveCase
{
    const char* name;
    long long new_parent;
    const char* platform_name; // null: the platform has no such file
    int answer_status;
    int code;
};

void PrintTo(const FileMoveCase& c, std::ostream* os)
{
    *os << c.name;
}

class CacheRemovalsFileMove : public CacheRemovals, public ::testing::WithParamInterface<FileMoveCase>
{
};

TEST_P(CacheRemovalsFileMove, RefusedMovesChangeNothing)
{
    const FileMoveCase& c = GetParam();
    // A null name leaves the double without the file. An empty name is different: the file is
    // there, but its name can't be used.
    if (c.platform_name != nullptr)
        platform_.hold_file(210, c.new_parent, c.platform_name);
    platform_.answer_file_status(c.answer_status);
    // Made after the task started, so it is on disk but in neither tree. The taken name can
    // therefore be noticed only by looking at the disk.
    make_file("T/taken.txt", "local work");

    EXPECT_EQ(c.code, caches()->move_remote_file_in_lists(task, 210, c.new_parent, platform_).code);

    EXPECT_TRUE(on_disk("A/a.txt"));
    EXPECT_EQ("local work", ruvedtest::read_file(at("T/taken.txt")));
    // An empty list shows that these refusals come before any ignore is placed, unlike the failed
    // move above, which has to take two back.
    EXPECT_TRUE(ignores_->calls.empty());
    EXPECT_EQ((std::vector<std::string>{"210|a.txt|200", "211|s.txt|201"}), rows("RemoteFiles"));
}

// The file 210 is held under parent 999 in the fourth case, so the platform agrees with the call
// and only the missing remote folder stops it. The names "..", "a/b" and "" can't serve as one
// file name inside T, and all give 17.
const FileMoveCase file_move_cases[] = {
    {"NotOnThePlatform", 300, nullptr, 0, 4},
    {"ForbiddenOnThePlatform", 300, "b.txt", 2, 5},
    {"PlatformFails", 300, "b.txt", 10, 17},
    {"DestinationNotInRemoteTree", 999, "b.txt", 0, 2},
    {"NameDotDot", 300, "..", 0, 17},
    {"NameWithSlash", 300, "a/b", 0, 17},
    {"EmptyName", 300, "", 0, 17},
    {"DestinationTaken", 300, "taken.txt", 0, 17},
};

INSTANTIATE_TEST_SUITE_P(Cases, CacheRemovalsFileMove, ::testing::ValuesIn(file_move_cases),
                         ruvedtest::CaseName());

// The platform's folder and name equal the cached ones, so source and destination are the same
// path. That must not count as a taken destination, and no ignore is placed because nothing moves
// on disk.
TEST_F(CacheRemovals, FileMoveInPlaceOnlyRefreshesTheNodes)
{
    platform_.hold_file(210, 200, "a.txt");

    EXPECT_EQ(0, caches()->move_remote_file_in_lists(task, 210, 200, platform_).code);

    EXPECT_TRUE(on_disk("A/a.txt"));
    EXPECT_TRUE(ignores_->calls.empty());
    EXPECT_EQ(210, caches()->get_path_id(task, at("A/a.txt"), true, false, false));
}

} // namespace

} // namespace RUVED_UNITY_ID
