/*
 * Grows the folder and file caches of one task and checks what each growth step leaves behind. A
 * test seeds the local and remote trees, the disk and a scripted platform, starts the task, then
 * calls the caches' add operations. The outcome is read from four sides: ids and records in the
 * trees, database rows, requests the platform received and calls the engine recorded. Trees are
 * seeded before the task starts; the one test that needs a folder without a row splits that start
 * into save_trees and register_task. Failure paths matter as much as success: a refused or failed
 * addition has to leave trees and rows as they were.
 */
#include "tests/storage/cache_scenario_fixture.h"

#include "MiscClasses/genericfilesystem.h"
#include "tests/support/case_name.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

using namespace cachetest;

using CacheGrowth = CacheScenario;

// Builds the record of a platform file as a caller would hand it over, with ownership passing to
// the receiver. Only id and name vary; size 5 fits the five-byte "hello" some tests write to disk.
std::unique_ptr<FileInfoCustom> platform_record(long long id, const std::string& name)
{
    auto record = std::make_unique<FileInfoCustom>();
    record->id = id;
    record->name = name;
    record->size = 5;
    record->hash = "5d41402abc4b2a76b9719d911017c592";
    record->guid = "guid-1";
    // A fixed date that no test expects back from the local tree: the local entry takes the disk's
    // date, or an empty one when the file is absent.
    record->modification = dualdate(std::string("2024-06-01 10:00:00"));
    return record;
}

// The path crosses both cases of a folder missing from the remote tree: A is found on the platform
// with id 500, B has to be created and receives 9000, the scripted platform's first new id.
TEST_F(CacheGrowth, FileInAFolderOnlyThePlatformHad)
{
    platform_.hold_folder(500, root_id, "A");
    // Writing the file also puts A and A/B on the disk, so the local side has no directory to
    // make.
    make_file("A/B/f.txt", "hello");
    start_task();

    caches()->add_remote_file_to_lists(task, at("A/B/f.txt"), platform_record(700, "f.txt"), platform_);

    // One request covers the whole missing chain: parent id 100, then the segments A and B,
    // although the platform already holds A.
    EXPECT_EQ(std::vector<std::string>{"create:100:A:B"}, platform_.requests());
    // A existed on the platform without being in the remote tree: one
    // non-recursive internal partial sync for it.
    EXPECT_EQ(std::vector<std::string>{"remote:27:6:500:100:nocheck"}, engine_->calls_starting("remote:"));
    // The last argument of get_path_id selects the tree, true for the remote one and false for the
    // local one. The two flags before it ask for a file or for a folder.
    const long long b = caches()->get_path_id(task, at("A/B"), false, true, true);
    EXPECT_EQ(9000, b);
    EXPECT_EQ(500, caches()->get_path_id(task, at("A"), false, true, true));
    EXPECT_EQ(500, caches()->get_path_id(task, at("A"), false, true, false));
    EXPECT_EQ(9000, caches()->get_path_id(task, at("A/B"), false, true, false));
    EXPECT_EQ(700, caches()->get_path_id(task, at("A/B/f.txt"), true, false, false));
    EXPECT_EQ(700, caches()->get_path_id(task, at("A/B/f.txt"), true, false, true));
    // Rows read as id, name and parent id, with <NULL> for the root's parent. B's row under 500
    // shows that the id found for A was used for its child.
    EXPECT_EQ((std::vector<std::string>{"100|Ruved|<NULL>", "500|A|100", "9000|B|500"}),
              rows("RemoteFolders"));
    EXPECT_EQ((std::vector<std::string>{"100|Ruved|<NULL>", "500|A|100", "9000|B|500"}),
              rows("LocalFolders"));
    EXPECT_EQ(std::vector<std::string>{"700|f.txt|9000"}, rows("LocalFiles"));
    EXPECT_EQ(std::vector<std::string>{"700|f.txt|9000"}, rows("RemoteFiles"));
    // The folders were on disk already: no creation to cancel.
    EXPECT_TRUE(engine_->calls_starting("counter").empty()) << ::testing::PrintToString(engine_->calls());
    const filepathinfosreturnvalue cached = caches()->get_file_path_infos(task, at("A/B/f.txt"), false);
    EXPECT_EQ(0, cached.status);
    EXPECT_EQ("5d41402abc4b2a76b9719d911017c592", cached.hash);
}

// The disk is looked at before the trees' lock: folders it did not show
// are still made (their watcher events cancelled) and the file's date is
// the one it had on the disk.
TEST_F(CacheGrowth, FoldersTheDiskLacksAreMadeWhenTheirFileIsRecorded)
{
    platform_.hold_folder(500, root_id, "A");
    // Puts A on the disk but not A/B, so B is the single folder left to make.
    make_file("A/g.txt", "other");
    start_task();

    caches()->add_remote_file_to_lists(task, at("A/B/f.txt"), platform_record(700, "f.txt"), platform_);

    EXPECT_TRUE(on_disk("A/B"));
    // Only B is announced: A was there, and an entry for it would cancel a watcher event that
    // never comes.
    EXPECT_EQ(std::vector<std::string>{"counter+:" + at("A/B")}, engine_->calls_starting("counter"));
    EXPECT_EQ(std::vector<std::string>{"700|f.txt|9000"}, rows("LocalFiles"));
    const std::unique_ptr<FileInfoCustom> absent = caches()->get_file_info(task, at("A/B/f.txt"), false);
    ASSERT_NE(nullptr, absent);
    // The record carries a 2024 date, yet the local entry holds an empty one: the platform's date
    // does not stand in for a missing file's.
    EXPECT_EQ(dualdate().get_string(), absent->modification.get_string()) << "no file on the disk: no date";

    // B exists by now, made by the first call, so this second addition covers the case where
    // folder and file are both on the disk.
    make_file("A/B/h.txt", "there");
    caches()->add_remote_file_to_lists(task, at("A/B/h.txt"), platform_record(701, "h.txt"), platform_);
    const std::unique_ptr<FileInfoCustom> present = caches()->get_file_info(task, at("A/B/h.txt"), false);
    ASSERT_NE(nullptr, present);
    EXPECT_EQ(dualdate(genericfilesystem::get_modification_date(at("A/B/h.txt"))).get_string(),
              present->modification.get_string());
    EXPECT_EQ(1u, engine_->calls_starting("counter").size()) << "B stood on the disk the second time";
}

// An uploaded file's folders gone from the disk were deleted by the user
// during the upload: they are recorded in the trees, not made again.
TEST_F(CacheGrowth, UploadedFileLeavesTheFoldersTheDiskLacksUnmade)
{
    // Docs is in both trees and Sub in the remote one alone, while the disk has neither. The
    // upload therefore has to add Sub to the local tree without help from the disk.
    FolderInfoCustom* docs = folder(200, "Docs", remote_.get());
    folder(200, "Docs", local_.get());
    folder(201, "Sub", docs); // on the platform and in the remote tree only
    start_task();

    caches()->add_uploaded_file_to_lists(task, at("Docs/Sub/f.txt"), platform_record(700, "f.txt"),
                                         platform_);

    EXPECT_FALSE(on_disk("Docs"));
    // No directory is made, so there is no watcher event to cancel either.
    EXPECT_TRUE(engine_->calls().empty()) << ::testing::PrintToString(engine_->calls());
    // Both folders are already in the remote tree, which is enough to find parent 201 without
    // asking the platform.
    EXPECT_TRUE(platform_.requests().empty());
    EXPECT_EQ((std::vector<std::string>{"100|Ruved|<NULL>", "200|Docs|100", "201|Sub|200"}),
              rows("LocalFolders"));
    EXPECT_EQ(std::vector<std::string>{"700|f.txt|201"}, rows("LocalFiles"));
    EXPECT_EQ(std::vector<std::string>{"700|f.txt|201"}, rows("RemoteFiles"));
    const std::unique_ptr<FileInfoCustom> recorded =
        caches()->get_file_info(task, at("Docs/Sub/f.txt"), false);
    ASSERT_NE(nullptr, recorded);
    EXPECT_EQ(dualdate().get_string(), recorded->modification.get_string()) << "no file on the disk: no date";
}

// Adding by id has to bring in the missing ancestors too: asking for 201 also mirrors its parent
// 200, from the top down.
TEST_F(CacheGrowth, MissingLocalFoldersAreCreatedWithTheirWatcherEventsCancelled)
{
    remote_->folders.clear();
    folder(200, "Docs", remote_.get(), FolderInfoCustom::NoSync);
    folder(201, "Y", remote_->folders.front(), FolderInfoCustom::NoSync);
    start_task();

    // The last argument asks for the folders to be made on the disk; with false only the tree and
    // its rows grow.
    const list_manipulation_status status = caches()->add_folder_to_local_list(task, 201, true);

    EXPECT_EQ(0, status.code);
    EXPECT_TRUE(on_disk("Docs/Y"));
    // One cancellation for each directory made, parent before child, matching the order in which
    // they have to be created.
    EXPECT_EQ((std::vector<std::string>{"counter+:" + at("Docs"), "counter+:" + at("Docs/Y")}),
              engine_->calls());
    EXPECT_EQ(201, caches()->get_path_id(task, at("Docs/Y"), false, true, false));
    EXPECT_EQ((std::vector<std::string>{"100|Ruved|<NULL>", "200|Docs|100", "201|Y|200"}),
              rows("LocalFolders"));
    // NoSync on the platform side under a fully synchronised root: Full.
    const auto docs = caches()->get_folder_info(task, at("Docs"), false);
    ASSERT_NE(nullptr, docs);
    EXPECT_EQ(QFlags<FolderInfoCustom::SyncType>(FolderInfoCustom::Full), docs->sync_type);
}

// One row of the inheritance table: the parent's sync type, the same in both trees, the remote
// child's, and the one the new local child must end up with.
struct InheritCase
{
    const char* name;
    QFlags<FolderInfoCustom::SyncType> parent;
    QFlags<FolderInfoCustom::SyncType> remote;
    QFlags<FolderInfoCustom::SyncType> expected;
};

// Lets GoogleTest print the case name in a failure instead of the bytes of the struct.
void PrintTo(const InheritCase& c, std::ostream* os)
{
    *os << c.name;
}

class CacheGrowthInherit : public CacheScenario, public ::testing::WithParamInterface<InheritCase>
{
};

TEST_P(CacheGrowthInherit, LocalNodeTakesTheRemoteIdAndSyncType)
{
    const InheritCase& c = GetParam();
    FolderInfoCustom* parent_remote = folder(300, "P", remote_.get(), c.parent);
    folder(301, "C", parent_remote, c.remote);
    // The parent is in both trees under the same id and only the child is missing locally, so the
    // result depends on nothing but the parent's and the remote child's types.
    folder(300, "P", local_.get(), c.parent);
    // The directory is already there, as when the user made it, which is why the call below passes
    // false for creation.
    make_dir("P/C");
    start_task();

    EXPECT_TRUE(caches()->add_folder_to_local_list(task, at("P/C"), false));

    const auto child = caches()->get_folder_info(task, at("P/C"), false);
    ASSERT_NE(nullptr, child);
    EXPECT_EQ(301, child->id);
    EXPECT_EQ(c.expected, child->sync_type);
    EXPECT_EQ((std::vector<std::string>{"100|Ruved|<NULL>", "300|P|100", "301|C|300"}), rows("LocalFolders"));
}

// A remote NoSync child takes its type from the local parent: Full gives Full, Partial gives
// PlaceHolder, NoSync gives NoSync. The last row shows that a remote Partial is kept even under a
// Full parent.
const InheritCase inherit_cases[] = {
    {"NoSyncUnderFull", FolderInfoCustom::Full, FolderInfoCustom::NoSync, FolderInfoCustom::Full},
    {"NoSyncUnderPartial", FolderInfoCustom::Partial, FolderInfoCustom::NoSync,
     FolderInfoCustom::PlaceHolder},
    {"NoSyncUnderNoSync", FolderInfoCustom::NoSync, FolderInfoCustom::NoSync, FolderInfoCustom::NoSync},
    {"PartialKeptUnderFull", FolderInfoCustom::Full, FolderInfoCustom::Partial, FolderInfoCustom::Partial},
};

INSTANTIATE_TEST_SUITE_P(Types, CacheGrowthInherit, ::testing::ValuesIn(inherit_cases),
                         ruvedtest::CaseName());

// The task's own folder is the root of both trees, so the walk has no segment to add and must
// succeed at once.
TEST_F(CacheGrowth, BaseDirectoryGivesTheRootsWithoutAnyWork)
{
    start_task();
    const auto before = rows("LocalFolders");

    EXPECT_TRUE(caches()->add_folder_to_local_list(task, base_, true));
    const remote_folder_addition_result remote = caches()->add_folder_to_remote_list(task, base_, platform_);

    EXPECT_EQ(root_id, remote.folder_id);
    // The root has no parent, which is reported as 0.
    EXPECT_EQ(0, remote.parent_id);
    EXPECT_TRUE(platform_.requests().empty());
    EXPECT_TRUE(engine_->calls().empty());
    EXPECT_EQ(before, rows("LocalFolders"));
}

// Both calls can be repeated on a mirrored folder: they answer from the trees, with no request, no
// engine call and no new directory.
TEST_F(CacheGrowth, FoldersAlreadyMirroredChangeNothing)
{
    folder(200, "Docs", remote_.get());
    folder(200, "Docs", local_.get());
    make_dir("Docs");
    start_task();

    EXPECT_TRUE(caches()->add_folder_to_local_list(task, at("Docs"), true));
    const remote_folder_addition_result remote =
        caches()->add_folder_to_remote_list(task, at("Docs"), platform_);

    EXPECT_EQ(200, remote.folder_id);
    EXPECT_EQ(root_id, remote.parent_id);
    // The same 11 comes back for an unknown task, where folder_id is 0, so a caller has to test
    // folder_id and not the status.
    EXPECT_EQ(11, remote.status); // success shows in the ids
    EXPECT_TRUE(platform_.requests().empty());
    EXPECT_TRUE(engine_->calls().empty());
}

// The platform says docs while the disk holds Docs. Making docs beside it would leave two folders
// that differ only in letter case, so the addition is refused with code 7 and the wanted path as
// message.
TEST_F(CacheGrowth, SiblingInAnotherLetterCaseOnDisk)
{
    folder(200, "docs", remote_.get());
    make_dir("Docs");
    start_task();

    const list_manipulation_status status = caches()->add_folder_to_local_list(task, 200, true);

    EXPECT_EQ(7, status.code);
    EXPECT_EQ(at("docs"), status.message);
    EXPECT_FALSE(on_disk("docs"));
    // Here true means the local tree, the opposite sense of the last argument of get_path_id.
    EXPECT_FALSE(caches()->folder_exists(task, 200, true));
    EXPECT_EQ(std::vector<std::string>{"100|Ruved|<NULL>"}, rows("LocalFolders"));
    EXPECT_TRUE(engine_->calls().empty());
}

// Remote siblings whose names differ only in Unicode composition share one
// local path: the second is a name clash and never takes the first's folder.
TEST_F(CacheGrowth, RemoteTwinInAnotherCompositionIsANameClash)
{
    // The bytes C3 A9 are the accented letter as one code point; the twin below spells it as a
    // plain e followed by the combining accent CC 81. They look alike but differ as strings.
    const std::string composed = "Caf\xc3\xa9";
    folder(200, composed, remote_.get());
    folder(201, "Cafe\xcc\x81", remote_.get());
    start_task();

    EXPECT_EQ(0, caches()->add_folder_to_local_list(task, 200, true).code);
    const list_manipulation_status status = caches()->add_folder_to_local_list(task, 201, true);

    EXPECT_EQ(7, status.code);
    // The message holds the composed spelling although folder 201 is named in the other one: both
    // names lead to the same local path.
    EXPECT_EQ(at(composed), status.message);
    EXPECT_EQ(200, caches()->get_path_id(task, at(composed), false, true, false));
    EXPECT_FALSE(caches()->folder_exists(task, 201, true));
    EXPECT_EQ((std::vector<std::string>{"100|Ruved|<NULL>", "200|" + composed + "|100"}),
              rows("LocalFolders"));
}

// A could be mirrored, but X has no remote counterpart. The addition is all or nothing, so A must
// not stay behind in the local tree or its rows.
TEST_F(CacheGrowth, FailedWalkLeavesTheTreeAsItWas)
{
    folder(200, "A", remote_.get());
    start_task();

    EXPECT_FALSE(caches()->add_folder_to_local_list(task, at("A/X"), false));

    EXPECT_FALSE(caches()->folder_exists(task, 200, true));
    EXPECT_EQ(std::vector<std::string>{"100|Ruved|<NULL>"}, rows("LocalFolders"));
    // The log line is compared word for word, and its final 0 is the creation flag passed as
    // false.
    EXPECT_NE(
        std::string::npos,
        log_text().find("[Evt] padd_folder_to_local_list : impossible de recuperer le dossier distant : \"" +
                        at("A/X") + "\" Create on FileSystem : 0"));
}

TEST_F(CacheGrowth, PathOutsideTheTaskFolderIsNeverMirrored)
{
    // A folder named A exists remotely, so a walk that looked at the last segment alone would find
    // a match for the outside paths.
    folder(200, "A", remote_.get());
    start_task();
    const std::string outside = home_.root() + "/Other/A";

    EXPECT_FALSE(caches()->add_folder_to_local_list(task, outside, true));
    // This path begins with the text of the task folder and leaves it through "..", so comparing
    // prefixes is not enough to reject it.
    EXPECT_FALSE(caches()->add_folder_to_local_list(task, at("../Other/A"), true));
    const remote_folder_addition_result remote =
        caches()->add_folder_to_remote_list(task, outside, platform_);

    EXPECT_EQ(0, remote.folder_id);
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_TRUE(platform_.requests().empty());
}

// N and M are both missing and the creation request fails. The platform's status 2 is passed on,
// folder_id stays 0, and N must not be left in the remote tree as a half-finished chain.
TEST_F(CacheGrowth, PlatformFailureLeavesTheRemoteTreeUnchanged)
{
    start_task();
    platform_.fail_next_creation(2);

    const remote_folder_addition_result remote =
        caches()->add_folder_to_remote_list(task, at("N/M"), platform_);

    EXPECT_EQ(0, remote.folder_id);
    EXPECT_EQ(2, remote.status);
    EXPECT_EQ(std::vector<std::string>{"100|Ruved|<NULL>"}, rows("RemoteFolders"));
    EXPECT_EQ(0, caches()->get_path_id(task, at("N"), false, true, true));
}

TEST_F(CacheGrowth, RemoteCreationGivesTheLocalFoldersThePlatformIds)
{
    // Saving before N is added keeps N and its file out of the database while they stand in the
    // tree; start_task would have written them.
    save_trees();
    // A local folder the platform does not know yet (id 0, no row).
    FolderInfoCustom* n = folder(0, "N", local_.get());
    file(55, "n.txt", n);
    register_task();

    const remote_folder_addition_result remote =
        caches()->add_folder_to_remote_list(task, at("N"), platform_);

    EXPECT_EQ(9000, remote.folder_id);
    EXPECT_EQ(9000, caches()->get_path_id(task, at("N"), false, true, false));
    EXPECT_EQ((std::vector<std::string>{"100|Ruved|<NULL>", "9000|N|100"}), rows("LocalFolders"));
    // The file keeps its own id 55 but its row names 9000 as parent, so the children's rows follow
    // the folder from id 0 to its new id.
    EXPECT_EQ(std::vector<std::string>{"55|n.txt|9000"}, rows("LocalFiles"));
    EXPECT_TRUE(engine_->calls().empty()); // created, not found: nothing to look at
}

// Attaching needs the parent in the remote tree: 601 sits under 999, which the tree lacks, and
// gives code 1. Attaching 600 twice succeeds both times but leaves one child and one row.
TEST_F(CacheGrowth, AttachingAFolderById)
{
    start_task();
    platform_.hold_folder(600, root_id, "New");
    platform_.hold_folder(601, 999, "Lost");

    EXPECT_EQ(1, caches()->add_folder_to_remote_list(task, 601, 999, platform_).code);
    EXPECT_EQ(0, caches()->add_folder_to_remote_list(task, 600, root_id, platform_).code);
    EXPECT_EQ(0, caches()->add_folder_to_remote_list(task, 600, root_id, platform_).code);

    const auto root = caches()->get_folder_info(task, base_, true);
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(1u, root->folders.size());
    EXPECT_EQ((std::vector<std::string>{"100|Ruved|<NULL>", "600|New|100"}), rows("RemoteFolders"));
    EXPECT_TRUE(engine_->calls().empty());
}

// While the platform answers for the folder, another thread reads the trees.
class ReadingDuringTheAnswer : public ScriptedPlatform
{
public:
    // Runs on the thread that is attaching the folder. If that thread held the trees' lock the
    // reader could not finish, so the wait is limited to two seconds: the test then fails on the
    // flag instead of hanging.
    answer<FolderInfoCustom> get_folder(long long id, bool with_rights) const override
    {
        // The async policy forces a real thread. A deferred task would not run during wait_for and
        // would never be reported as ready.
        reader_ = std::async(std::launch::async, [] {
            return folders_manager::get_instance()->get_folder_absolute_path(4, 100);
        });
        read_while_asked_ = reader_.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        return ScriptedPlatform::get_folder(id, with_rights);
    }
    // Call it only after get_folder has run, since waiting needs a future with a task behind it.
    // The wait also lets a late reader end before the result is used.
    bool read_while_asked() const
    {
        reader_.wait();
        return read_while_asked_;
    }

private:
    // Both members are mutable because get_folder is const in the base class and still has to
    // leave its observation here.
    mutable std::future<std::string> reader_;
    mutable bool read_while_asked_ = false;
};

TEST_F(CacheGrowth, AttachingAFolderAsksThePlatformWithoutHoldingTheTrees)
{
    static_assert(task == 4 && root_id == 100, "the reader above names them");
    start_task();
    ReadingDuringTheAnswer platform;
    platform.hold_folder(600, root_id, "New");

    EXPECT_EQ(0, caches()->add_folder_to_remote_list(task, 600, root_id, platform).code);

    EXPECT_TRUE(platform.read_while_asked()) << "the trees stayed locked during the request";
    EXPECT_TRUE(caches()->folder_exists(task, 600, false));
    EXPECT_EQ(11, caches()->add_folder_to_remote_list(task + 1, 600, root_id, platform).code)
        << "an unknown task asks nothing";
    // A single entry for two calls shows that the unknown task was turned away before the platform
    // was asked.
    EXPECT_EQ(std::vector<std::string>{"folder:600:rights"}, platform.requests());
}

// The last argument of hold_folder makes the folder read-only. That yields one priority call to
// the engine for 600, where a writable folder yields none.
TEST_F(CacheGrowth, AttachingAReadOnlyFolderAsksForItsRightsFirst)
{
    start_task();
    platform_.hold_folder(600, root_id, "New", false);

    EXPECT_EQ(0, caches()->add_folder_to_remote_list(task, 600, root_id, platform_).code);

    EXPECT_EQ(std::vector<std::string>{"priority:17:0:600"}, engine_->calls());
}

// Pairs a status the platform answers with the code add_folder_to_remote_list has to return for
// it.
struct FetchFailureCase
{
    const char* name;
    int api_status;
    int code;
};

void PrintTo(const FetchFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class CacheGrowthFetch : public CacheScenario, public ::testing::WithParamInterface<FetchFailureCase>
{
};

TEST_P(CacheGrowthFetch, PlatformStatusMapsToItsCode)
{
    start_task();
    // The folder does exist on the platform, so the failure can only come from the status set on
    // the next line.
    platform_.hold_folder(600, root_id, "New");
    platform_.answer_folder_status(GetParam().api_status);

    EXPECT_EQ(GetParam().code, caches()->add_folder_to_remote_list(task, 600, root_id, platform_).code);
    EXPECT_FALSE(caches()->folder_exists(task, 600, false));
}

// Statuses 1, 2 and 10 have codes of their own; 9 and 11 both end as 17.
const FetchFailureCase fetch_cases[] = {
    {"NotFound", 1, 4}, {"Forbidden", 2, 5}, {"NoAnswer", 10, 15}, {"Other", 11, 17}, {"InvalidToken", 9, 17},
};

INSTANTIATE_TEST_SUITE_P(Statuses, CacheGrowthFetch, ::testing::ValuesIn(fetch_cases), ruvedtest::CaseName());

// Each entry point gets a task id that was not registered. Those with a status report 11, the
// path-based local addition returns false, and the file addition returns nothing, so its lack of
// effect shows in the empty request list.
TEST_F(CacheGrowth, UnknownTaskChangesNothing)
{
    start_task();
    EXPECT_FALSE(caches()->add_folder_to_local_list(task + 1, at("A"), true));
    EXPECT_EQ(11, caches()->add_folder_to_local_list(task + 1, 200, true).code);
    const remote_folder_addition_result remote =
        caches()->add_folder_to_remote_list(task + 1, at("A"), platform_);
    EXPECT_EQ(0, remote.folder_id);
    EXPECT_EQ(11, remote.status);
    EXPECT_EQ(11, caches()->add_folder_to_remote_list(task + 1, 600, root_id, platform_).code);
    caches()->add_remote_file_to_lists(task + 1, at("A/f"), platform_record(1, "f"), platform_);
    EXPECT_TRUE(platform_.requests().empty());
}

// The file needs folder A, whose creation fails. Recording it in one tree alone would leave the
// two out of step, so neither gets it, and the log reports false for both caches.
TEST_F(CacheGrowth, FileWhoseFoldersCannotBeObtainedIsRecordedNowhere)
{
    start_task();
    platform_.fail_next_creation(2);

    caches()->add_remote_file_to_lists(task, at("A/f.txt"), platform_record(700, "f.txt"), platform_);

    EXPECT_TRUE(rows("LocalFiles").empty());
    EXPECT_TRUE(rows("RemoteFiles").empty());
    const std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("fina=\"" + at("A/f.txt") + "\" taid=4 Erreur lors de l'ajout"));
    EXPECT_NE(std::string::npos, log.find("cache_local=false, cache_distant=false.")) << log;
}

// The database lock is traced to catch the moment the rows are written. A reader started at that
// moment finishes only if the trees' lock has been released before the commit.
TEST_F(CacheGrowth, RowsOfADownloadedFileAreWrittenWithoutTheTreesLock)
{
    make_file("A/f.txt", "hello");
    make_dir("A");
    folder(500, "A", local_.get());
    folder(500, "A", remote_.get());
    start_task();
    // While the file's rows are committed, another thread reads the trees.
    std::atomic<bool> asked{false};
    std::promise<void> answer;
    std::future<void> answered = answer.get_future();
    std::future_status status = std::future_status::timeout;
    std::thread reader;
    databasesynchronisation::set_lock_trace([&](const std::string& file, bool locked) {
        // The exchange comes last on purpose: unlocks and locks of other files are filtered out
        // first and cannot use up the single start of the reader.
        if (file != "folderscache" || !locked || asked.exchange(true))
            return;
        reader = std::thread([&] {
            caches()->get_folder_absolute_path(task, 500);
            answer.set_value();
        });
        // Bounded: a reader stuck behind the trees' lock would not answer in time.
        status = answered.wait_for(std::chrono::seconds(10));
    });

    caches()->add_remote_file_to_lists(task, at("A/f.txt"), platform_record(700, "f.txt"), platform_);
    // The trace holds references to this test's locals, so it is removed before they go out of
    // scope.
    databasesynchronisation::set_lock_trace({});
    if (reader.joinable())
        reader.join();

    // Guards against an empty success: without a lock on folderscache the reader would never have
    // started.
    EXPECT_TRUE(asked.load());
    EXPECT_EQ(status, std::future_status::ready);
    EXPECT_EQ(std::vector<std::string>{"700|f.txt|500"}, rows("LocalFiles"));
    EXPECT_EQ(std::vector<std::string>{"700|f.txt|500"}, rows("RemoteFiles"));
}

} // namespace

} // namespace RUVED_UNITY_ID
