// Synchronising chosen branches of a task again and grafting them into the
// folder caches, on a real task folder, a real folderscache.db, the real
// state manager and lock registry; the platform and the full
// synchronisation are recording doubles.

#include "model/branch_synchronizer.h"
#include "model/brindlecovelocks.h"
#include "model/foldersmanip.h"
#include "model/rawevents.h"
#include "model/state_manager.h"
#include "tests/storage/cache_scenario_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/state_doubles.h"
#include "tests/support/tree_platform_double.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace RUVED_UNITY_ID {

using cachetest::file;
using cachetest::folder;

namespace {

// A tree listed from the disk has no platform id yet and reads "docs#0", its remote counterpart
// "docs#40". The expected call lines rely on that difference.
std::string id_of(const FolderInfoCustom* node)
{
    return node == nullptr ? "null" : node->name + "#" + std::to_string(node->id);
}

// The full synchronisation as a double: it records each call
// ("sync:<path>:<local>:<remote>:<mode>:<override>:<task>:<flag>" and
// "strip:<path>:<local>:<remote>:<event count>", trees as name#id), edits
// the local tree the way the real one does (remote ids on the elements
// matched by name; a placeholder for each remote folder missing locally, in
// the modes that download) and appends the events scripted for the path.
// The strip removes the files of the scripted ids from both trees and the
// local element named by each local creation event.
class RecordingSynchronizer : public branch_synchronizer
{
public:
    using event_maker = std::function<raweventbase*()>;

    void synchronize(syncmode::syncmode mode, brinx::override_mode::override_mode override, int task,
                     const std::string& base_path, bool flag, FolderInfoCustom* local,
                     FolderInfoCustom* remote, std::list<raweventbase*>* events) override
    {
        // Recorded before match() changes the local ids, so the line shows the trees as they were
        // handed in: "docs#0" here, but "docs#40" in the strip call that follows. With run()'s
        // defaults the numbers after the trees are 2 for TwoWays, 3 for OverrideAuto and 4 for the
        // task.
        calls.push_back("sync:" + base_path + ":" + id_of(local) + ":" + id_of(remote) + ":" +
                        std::to_string(mode) + ":" + std::to_string(override) + ":" + std::to_string(task) +
                        ":" + (flag ? "true" : "false"));
        match(local, remote, mode != syncmode::OneWayFromClient);
        // A path without a script gets an empty list from operator[], thus no events. The makers
        // create new objects at each call, because the receiver of the list deletes them.
        for (const event_maker& make : scripted[base_path])
            events->push_back(make());
    }

    void remove_elements_existing_in_events(const std::string& base_path, FolderInfoCustom* local,
                                            FolderInfoCustom* remote,
                                            const std::list<raweventbase*>& events) override
    {
        calls.push_back("strip:" + base_path + ":" + id_of(local) + ":" + id_of(remote) + ":" +
                        std::to_string(events.size()));
        // The ids are removed from both trees, as a file still to be transferred may stand in
        // neither cache. An id absent from a tree is skipped.
        for (const long long id : strip_ids)
            for (FolderInfoCustom* tree : {local, remote})
                if (FileInfoCustom* found = foldersmanip::get_file_by_id(tree, id, true))
                    foldersmanip::remove_file_from_parent_folder(found->parent, found, true);
        for (raweventbase* event : events) {
            const auto* created = dynamic_cast<rawlocalevent*>(event);
            // Remote events fail the cast and are passed over. The offset drops the base and its
            // separator: with base "/t/docs", the path "/t/docs/local.txt" leaves "local.txt". The
            // event's path must lie below the base, since substr throws when the offset passes the
            // end.
            if (created != nullptr && created->type == raweventtype::created_local)
                remove_named(local, created->path.substr(base_path.size() + 1));
        }
    }

    // Both methods append to this one list, so it also proves the order of synchronisations and
    // strips.
    std::vector<std::string> calls;
    // Keyed by the full path given to synchronize, so a script under the task's root does not fire
    // for a branch, nor the reverse.
    std::map<std::string, std::vector<event_maker>> scripted;
    // Applied at each strip call, whatever its base path.
    std::set<long long> strip_ids;

private:
    // Pairs the two trees from the top down. The two roots are paired without comparing names,
    // which lets a branch spelled differently on each side still match. Local elements without a
    // remote namesake keep the id they had.
    static void match(FolderInfoCustom* local, FolderInfoCustom* remote, bool placeholders)
    {
        local->id = remote->id;
        for (const FileInfoCustom* remote_file : remote->files)
            if (FileInfoCustom* local_file =
                    foldersmanip::get_file_by_name(local, remote_file->name, false, false))
                local_file->id = remote_file->id;
        for (FolderInfoCustom* remote_sub : remote->folders) {
            FolderInfoCustom* local_sub =
                foldersmanip::get_folder_by_name(local, remote_sub->name, false, false);
            // Only folders are added, not files: a remote file missing on the disk must not look
            // present in the local tree. The placeholder gets its id from the recursive call
            // below, which also fills in its own missing subfolders.
            if (local_sub == nullptr && placeholders) {
                local_sub = new FolderInfoCustom();
                local_sub->name = remote_sub->name;
                local_sub->parent = local;
                local->folders.push_back(local_sub);
            }
            if (local_sub != nullptr)
                match(local_sub, remote_sub, placeholders);
        }
    }
    // A file or folder directly named below the tree's root ("a/b.txt").
    static void remove_named(FolderInfoCustom* root, const std::string& relative)
    {
        FolderInfoCustom* folder = root;
        std::string rest = relative;
        // Each turn takes one folder off the front: "a/b/c.txt" moves to a with "b/c.txt" left,
        // then to b with "c.txt" left. A folder not found ends the loop with null, and nothing is
        // removed.
        for (std::size_t slash = rest.find('/'); slash != std::string::npos && folder != nullptr;
             slash = rest.find('/')) {
            folder = foldersmanip::get_folder_by_name(folder, rest.substr(0, slash), false, false);
            rest = rest.substr(slash + 1);
        }
        if (folder == nullptr)
            return;
        // A file of that name is preferred; a folder is looked up only when there is none.
        if (FileInfoCustom* named = foldersmanip::get_file_by_name(folder, rest, false, false))
            foldersmanip::remove_file_from_parent_folder(folder, named, true);
        else if (FolderInfoCustom* sub = foldersmanip::get_folder_by_name(folder, rest, false, false))
            foldersmanip::remove_folder_from_parent_folder(folder, sub, true);
    }
};

// Folder and file ids of the scenario.
constexpr long long docs = 40, old_txt = 41, new_txt = 42, sub = 43, sub_txt = 44, deep = 12, deep_txt = 15,
                    photos = 50, photo = 51, music = 60, song = 61, gone = 70;
const std::string user = "user-1";
// Both spellings display alike but differ as bytes, so a plain string comparison takes them for
// two names.
const std::string nfc_cafe = "caf\xc3\xa9";  // café, composed
const std::string nfd_cafe = "cafe\xcc\x81"; // café, decomposed

// The result's events, freed with the result.
struct taken_result
{
    // Takes over the raw list and its events from the result, so the result must not be wrapped or
    // freed a second time.
    explicit taken_result(branch_sync_result r) : status(r.status), events(r.events) {}
    ~taken_result()
    {
        // A failed call gives no list at all, whereas a successful one without events gives an
        // empty list.
        if (events == nullptr)
            return;
        for (raweventbase* event : *events)
            delete event;
        delete events;
    }
    // A copy would delete the same events twice. run() can still return this type by value because
    // it returns a temporary, which is built in place.
    taken_result(const taken_result&) = delete;
    taken_result& operator=(const taken_result&) = delete;

    // Each event as "local:<type>:<path>" or "remote:<type>:<target>:<parent>:<task>:<event id>".
    std::vector<std::string> described() const
    {
        // Needs a non-null list, so the tests assert status 0 first. An event of neither type is
        // left out of the description.
        std::vector<std::string> out;
        for (raweventbase* event : *events) {
            if (const auto* local = dynamic_cast<rawlocalevent*>(event))
                out.push_back("local:" + std::to_string(local->type) + ":" + local->path);
            else if (const auto* remote = dynamic_cast<rawremoteevent*>(event))
                out.push_back("remote:" + std::to_string(remote->type) + ":" +
                              std::to_string(remote->target_id) + ":" + std::to_string(remote->parent_id) +
                              ":" + std::to_string(remote->task_id) + ":" + std::to_string(remote->event_id));
        }
        return out;
    }

    int status;
    std::list<raweventbase*>* events;
};

class SyncBranches : public cachetest::BranchScenario
{
protected:
    void SetUp() override
    {
        BranchScenario::SetUp();
        // The caches know docs/old.txt, photos/p.jpg and a folder gone (70).
        make_file("docs/old.txt", "old");
        make_file("photos/p.jpg", "p");
        // Both caches start with the same nodes. The folder gone is put in the caches alone,
        // without a file on the disk and without a place in fresh_listing(), which makes it the
        // folder the platform no longer lists.
        for (FolderInfoCustom* root : {local_.get(), remote_.get()}) {
            file(old_txt, "old.txt", folder(docs, "docs", root));
            file(photo, "p.jpg", folder(photos, "photos", root));
            folder(gone, "gone", root);
        }
        start_task();
        synchronizer_ = std::make_shared<RecordingSynchronizer>();
        // The double goes into the slot from which sync_branches takes its synchroniser; the test
        // keeps its own pointer to read the calls afterwards.
        branch_synchronizer_slot().install(synchronizer_);
        // The hook is virtual and called from SetUp, when the object is fully built, so a derived
        // fixture's answer counts. A call from the constructor would reach the base version.
        if (platform_lists_the_task())
            platform_double_.set_tree(root_id, fresh_listing());
    }
    virtual bool platform_lists_the_task() const { return true; }

    // The platform now: docs holds old.txt, new.txt, sub/s.txt and deep/d.txt
    // (deep is numbered below docs), photos/p.jpg, music/m.mp3; gone is gone.
    static std::unique_ptr<FolderInfoCustom> fresh_listing()
    {
        // Builds a new tree at each call, because set_tree takes ownership of the one it gets. A
        // test may therefore alter its copy before handing it over.
        std::unique_ptr<FolderInfoCustom> root(folder(root_id, "Ruved", nullptr));
        FolderInfoCustom* d = folder(docs, "docs", root.get());
        file(old_txt, "old.txt", d);
        file(new_txt, "new.txt", d);
        file(sub_txt, "s.txt", folder(sub, "sub", d));
        // The id 12 is lower than its parent's 40, while sub's 43 is higher. Code that took id
        // order for depth would fail with one of the two.
        file(deep_txt, "d.txt", folder(deep, "deep", d));
        file(photo, "p.jpg", folder(photos, "photos", root.get()));
        file(song, "m.mp3", folder(music, "music", root.get()));
        return root;
    }

    taken_result run(std::vector<long long> ids, syncmode::syncmode mode = syncmode::TwoWays)
    {
        // The fixed flag is the "true" that ends the recorded sync lines. The user id is the one
        // the lock test below gives to its lock's owner.
        return taken_result(caches()->sync_branches(task, platform_double_, true, std::move(ids), user, mode,
                                                    brinx::override_mode::OverrideAuto));
    }

    static std::function<raweventbase*()> local_creation(const std::string& path)
    {
        // The path is captured by value: the maker runs later, inside synchronize, when the
        // argument it came from may be gone.
        return [path] { return new rawlocalevent(path, raweventtype::created_local, task); };
    }

    FileStatus::FileStatus state_of(const std::string& relative)
    {
        // None is the value to expect if getState writes nothing, which keeps it apart from the Ok
        // and Synchronizing the tests look for.
        FileStatus::FileStatus state = FileStatus::None;
        LockType::LockType lock = LockType::NoLock;
        state_manager::get_instance()->getState(task, at(relative), state, lock);
        return state;
    }

    std::vector<std::string> initial_remote_folders() const
    {
        // Rows read id, name and parent id, in ascending order of id. Tests that expect no graft
        // compare against this list.
        return {"40|docs|100", "50|photos|100", "70|gone|100", "100|Ruved|<NULL>"};
    }

    ruvedtest::TreePlatformDouble platform_double_;
    std::shared_ptr<RecordingSynchronizer> synchronizer_;
};

// The choice is settled before the platform is asked. Success with nothing to do must still give a
// list, since null stands for failure.
TEST_F(SyncBranches, AnEmptyChoiceAnswersAnEmptyListAndTouchesNothing)
{
    const taken_result result = run({});

    EXPECT_EQ(0, result.status);
    ASSERT_NE(nullptr, result.events);
    EXPECT_TRUE(result.events->empty());
    EXPECT_TRUE(platform_double_.calls().empty());
    EXPECT_TRUE(synchronizer_->calls.empty());
    EXPECT_EQ(initial_remote_folders(), rows("RemoteFolders"));
}

TEST_F(SyncBranches, AnUnknownTaskFails)
{
    // Called directly rather than through run(), which has the task number built in. The unknown
    // task is refused before any listing is requested.
    const taken_result result(caches()->sync_branches(task + 1, platform_double_, true, {docs}, user,
                                                      syncmode::TwoWays, brinx::override_mode::NoOverride));
    EXPECT_EQ(3, result.status);
    EXPECT_EQ(nullptr, result.events);
    EXPECT_TRUE(platform_double_.calls().empty());
}

// Statuses 1 and 2 are passed on as they are. Other answers without a tree become 3, and that
// includes status 0, as there is nothing to synchronise against.
struct ListingCase
{
    std::string name;
    int platform_status; // answered without a tree
    int expected;
};

class SyncBranchesRootListing : public SyncBranches, public ::testing::WithParamInterface<ListingCase>
{
protected:
    // Leaves the double without a tree, so the failure set by the test decides the answer.
    bool platform_lists_the_task() const override { return false; }
};

TEST_P(SyncBranchesRootListing, FailureGivesItsStatus)
{
    platform_double_.set_tree_failure(GetParam().platform_status);

    const taken_result result = run({docs});

    EXPECT_EQ(GetParam().expected, result.status);
    EXPECT_EQ(nullptr, result.events);
    // One listing request and no further one: the failure ends the call before the synchroniser or
    // the caches are touched.
    EXPECT_EQ(std::vector<std::string>{"tree:100:-1:0"}, platform_double_.calls());
    EXPECT_TRUE(synchronizer_->calls.empty());
    EXPECT_EQ(initial_remote_folders(), rows("RemoteFolders"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncBranchesRootListing,
                         ::testing::Values(ListingCase{"NotFound", 1, 1}, ListingCase{"Forbidden", 2, 2},
                                           ListingCase{"NoAnswer", 11, 3},
                                           ListingCase{"OkWithoutTree", 0, 3}),
                         ruvedtest::CaseName());

// The root contains the other two choices, so they are absorbed by it: one synchronisation and one
// strip, both on the task's own path, instead of three of each.
TEST_F(SyncBranches, TheRootAmongTheChoiceSynchronisesOnlyTheWholeTask)
{
    const taken_result result = run({photos, root_id, docs});

    ASSERT_EQ(0, result.status);
    EXPECT_TRUE(result.events->empty());
    EXPECT_EQ(std::vector<std::string>{"tree:100:-1:0"}, platform_double_.calls()) << "no ancestry asked";
    ASSERT_EQ(2u, synchronizer_->calls.size());
    EXPECT_EQ("sync:" + base_ + ":Ruved#0:Ruved#100:2:3:4:true", synchronizer_->calls[0]);
    EXPECT_EQ("strip:" + base_ + ":Ruved#100:Ruved#100:0", synchronizer_->calls[1]);
    // Both whole caches come from the listings; gone has left them.
    EXPECT_EQ((std::vector<std::string>{"12|deep|40", "40|docs|100", "43|sub|40", "50|photos|100",
                                        "60|music|100", "100|Ruved|<NULL>"}),
              rows("RemoteFolders"));
    // Only docs and photos are on the disk. The folders sub, deep and music reach the local cache
    // as placeholders from the two-way synchronisation.
    EXPECT_EQ(rows("RemoteFolders"), rows("LocalFolders"));
    // The placeholders bring no files, so the local cache holds just the two files really on the
    // disk, while the listing has more.
    EXPECT_EQ((std::vector<std::string>{"41|old.txt|40", "51|p.jpg|50"}), rows("LocalFiles"));
    EXPECT_EQ(FileStatus::Ok, state_of("photos/p.jpg"));
}

struct ChoiceCase
{
    std::string name;
    std::vector<long long> ids;
};

class SyncBranchesChoice : public SyncBranches, public ::testing::WithParamInterface<ChoiceCase>
{
};

// A chosen folder below another chosen one is covered by it and must not be synchronised twice.
// Each case has to come down to a single pass over docs.
TEST_P(SyncBranchesChoice, OnlyTheOuterFolderIsSynchronised)
{
    const taken_result result = run(GetParam().ids);

    ASSERT_EQ(0, result.status);
    EXPECT_EQ(std::vector<std::string>{"tree:100:-1:0"}, platform_double_.calls());
    EXPECT_EQ((std::vector<std::string>{"sync:" + at("docs") + ":docs#0:docs#40:2:3:4:true",
                                        "strip:" + at("docs") + ":docs#40:docs#40:0"}),
              synchronizer_->calls);
}

// The cases vary the order, the ids (43 above and 12 below the parent's 40) and the repeats. The
// last one, 43, 12, 40, 43, 40, still leaves only 40.
INSTANTIATE_TEST_SUITE_P(Cases, SyncBranchesChoice,
                         ::testing::Values(ChoiceCase{"SubFolderNumberedAbove", {sub, docs}},
                                           ChoiceCase{"SubFolderNumberedBelow", {docs, deep}},
                                           ChoiceCase{"BothSubFoldersAndRepeats",
                                                      {sub, deep, docs, sub, docs}}),
                         ruvedtest::CaseName());

// Answers 0 and 1 both drop the folder and let the rest go on. Answer 11 leaves its place unknown
// and fails the whole call with 3.
struct AncestryCase
{
    std::string name;
    int answer; // of the platform for a chosen folder missing from the listing
    int expected_status;
    bool docs_synchronised;
};

class SyncBranchesAncestry : public SyncBranches, public ::testing::WithParamInterface<AncestryCase>
{
};

TEST_P(SyncBranchesAncestry, AFolderMissingFromTheListingIsAskedFor)
{
    const AncestryCase& c = GetParam();
    platform_double_.set_child_answer(gone, c.answer);

    const taken_result result = run({docs, gone});

    EXPECT_EQ(c.expected_status, result.status);
    // Only the folder missing from the listing (70) is asked about, below the root (100). docs is
    // found in the listing and needs no question.
    EXPECT_EQ((std::vector<std::string>{"tree:100:-1:0", "child:100:70"}), platform_double_.calls());
    // In the failing case docs is not synchronised either, so the questions are settled before the
    // first branch is started.
    EXPECT_EQ(c.docs_synchronised, !synchronizer_->calls.empty());
    if (c.docs_synchronised) {
        EXPECT_EQ("sync:" + at("docs") + ":docs#0:docs#40:2:3:4:true", synchronizer_->calls.front());
    }
    // The dropped folder's caches stay as they are.
    EXPECT_TRUE(caches()->folder_exists(task, gone, false));
    // The last argument selects the cache: true for the local one, false, as above, for the remote
    // one.
    EXPECT_TRUE(caches()->folder_exists(task, gone, true));
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncBranchesAncestry,
                         ::testing::Values(AncestryCase{"NotUnderTheRoot", 1, 0, true},
                                           AncestryCase{"UnderTheRootElsewhere", 0, 0, true},
                                           AncestryCase{"NoUsableAnswer", 11, 3, false}),
                         ruvedtest::CaseName());

// Here the only choice is dropped after the listing. The outcome is that of an empty choice,
// success with an empty list, and not an error.
TEST_F(SyncBranches, AChoiceLeftEmptyAnswersAnEmptyList)
{
    const taken_result result = run({gone});

    ASSERT_EQ(0, result.status);
    EXPECT_TRUE(result.events->empty());
    EXPECT_TRUE(synchronizer_->calls.empty());
    EXPECT_EQ(initial_remote_folders(), rows("RemoteFolders"));
}

TEST_F(SyncBranches, AGraftedBranchHoldsTheListingsMinusWhatIsStillToTransfer)
{
    make_file("docs/new.txt", "new");
    make_file("docs/local.txt", "mine");
    make_file("docs/sub/s.txt", "s");
    // The event stands for an upload still to be done, so the strip takes local.txt out of the
    // local tree. The cache would otherwise claim a file the platform does not have yet.
    synchronizer_->scripted[at("docs")] = {local_creation(at("docs/local.txt"))};
    synchronizer_->strip_ids = {deep_txt}; // still to download

    const taken_result result = run({docs});

    ASSERT_EQ(0, result.status);
    EXPECT_EQ(std::vector<std::string>{"local:0:" + at("docs/local.txt")}, result.described());
    EXPECT_EQ("strip:" + at("docs") + ":docs#40:docs#40:1", synchronizer_->calls.back());
    // Four rows at the start plus sub and deep make six. The rows of photos and gone lie outside
    // the branch and are kept.
    EXPECT_EQ(initial_remote_folders().size() + 2, rows("RemoteFolders").size());
    EXPECT_EQ((std::vector<std::string>{"12|deep|40", "40|docs|100", "43|sub|40", "50|photos|100",
                                        "70|gone|100", "100|Ruved|<NULL>"}),
              rows("LocalFolders"));
    EXPECT_EQ((std::vector<std::string>{"41|old.txt|40", "42|new.txt|40", "44|s.txt|43", "51|p.jpg|50"}),
              rows("RemoteFiles"));
    // The files pending in either direction are absent from both caches: local.txt (to upload) and
    // 15, d.txt (to download). What is left is what both sides hold.
    EXPECT_EQ(rows("RemoteFiles"), rows("LocalFiles"));
    EXPECT_EQ(FileStatus::Ok, state_of("docs/new.txt"));
    EXPECT_EQ(FileStatus::Ok, state_of("docs/sub/s.txt"));
    // The file with a pending event is shown as in progress, while its neighbours already present
    // on both sides are Ok.
    EXPECT_EQ(FileStatus::Synchronizing, state_of("docs/local.txt"));
}

TEST_F(SyncBranches, ABranchMissingOnDiskGetsAnEmptyFolderAndItsCreationEvent)
{
    synchronizer_->scripted[at("music")] = {local_creation(at("music/x"))};

    const taken_result result = run({music});

    ASSERT_EQ(0, result.status);
    // The first event is the folder's creation: type 4, target 60 (music), parent 100 (the root),
    // task 4, event id 0. It precedes the branch's own events, because these concern elements
    // inside that folder.
    EXPECT_EQ((std::vector<std::string>{"remote:4:60:100:4:0", "local:0:" + at("music/x")}),
              result.described());
    // The local side is an empty folder with id 0, made in memory so that the synchroniser gets a
    // tree and not null.
    EXPECT_EQ("sync:" + at("music") + ":music#0:music#60:2:3:4:true", synchronizer_->calls.front());
    EXPECT_TRUE(caches()->folder_exists(task, music, true));
    // Rows come in order of id, so the newly grafted file, 61, is the last one.
    EXPECT_EQ(std::vector<std::string>{"61|m.mp3|60"}, std::vector<std::string>{rows("RemoteFiles").back()});
    EXPECT_FALSE(on_disk("music")) << "the engine creates it";
}

TEST_F(SyncBranches, TheEventsOfEachBranchFollowInBranchOrder)
{
    synchronizer_->scripted[at("docs")] = {local_creation(at("docs/a")), local_creation(at("docs/b"))};
    synchronizer_->scripted[at("photos")] = {local_creation(at("photos/c"))};
    synchronizer_->scripted[at("music")] = {local_creation(at("music/d"))};

    // Chosen in reverse on purpose. The events come out as docs, photos, music, which is the
    // listing's order and also that of the ids 40, 50, 60. The creation of the missing music
    // folder stays next to its own branch's events.
    const taken_result result = run({music, photos, docs});

    ASSERT_EQ(0, result.status);
    EXPECT_EQ((std::vector<std::string>{"local:0:" + at("docs/a"), "local:0:" + at("docs/b"),
                                        "local:0:" + at("photos/c"), "remote:4:60:100:4:0",
                                        "local:0:" + at("music/d")}),
              result.described());
}

TEST_F(SyncBranches, WithoutASynchronizerNothingIsSynchronised)
{
    // Empties the slot filled by SetUp. The call must then fail with 3, leave the caches as they
    // were and say so in the log.
    branch_synchronizer_slot().install(nullptr);

    const taken_result result = run({docs});

    EXPECT_EQ(3, result.status);
    EXPECT_EQ(nullptr, result.events);
    EXPECT_EQ(initial_remote_folders(), rows("RemoteFolders"));
    EXPECT_NE(std::string::npos, log_text().find("aucune synchronisation complete"));
}

TEST_F(SyncBranches, TheLocksBelowTheBranchAreGeneratedAgain)
{
    make_file("docs/stale.txt", "s");
    ASSERT_TRUE(brindlecovelocks::get_instance()->lock(at("docs/stale.txt"), true, "", false));
    ASSERT_TRUE(brindlecovelocks::get_instance()->lock(at("photos/p.jpg"), true, "", false));
    std::unique_ptr<FolderInfoCustom> listing = fresh_listing();
    // The first folder of the listing is docs and its first file old.txt. The lock's owner is the
    // user that run() passes, which is why it is expected back as LockedByMe.
    listing->folders.front()->files.front()->lock = new FileLockRecord{user, "Me", false, true};
    platform_double_.set_tree(root_id, std::move(listing));

    ASSERT_EQ(0, run({docs}).status);

    auto* locks = brindlecovelocks::get_instance();
    EXPECT_EQ(LockType::LockedByMe, locks->get_lock_info(at("docs/old.txt")));
    // The listing carries no lock for stale.txt, so the one registered before the call has to
    // disappear. The lock on photos/p.jpg survives although the listing has none for it either, as
    // only the chosen branch is rebuilt.
    EXPECT_EQ(LockType::NoLock, locks->get_lock_info(at("docs/stale.txt")));
    EXPECT_EQ(LockType::LockedByMe, locks->get_lock_info(at("photos/p.jpg"))) << "outside the branch";
}

TEST_F(SyncBranches, TheFileManagerIsToldToRefreshEverything)
{
    const auto told = ruvedtest::RecordingRefresher::install();

    ASSERT_EQ(0, run({photos}).status);

    // The record has its own mutex and is read under it, since notifications may come from another
    // thread.
    std::lock_guard<std::mutex> guard(told->mutex);
    // One notification for the whole call, followed by one release of the refresher.
    ASSERT_EQ(1u, told->told.size());
    EXPECT_EQ("*", told->told.front().second);
    EXPECT_EQ(1, told->disposed);
}

TEST_F(SyncBranches, ABranchStoredDecomposedIsListedUnderItsDiskSpelling)
{
    make_file(nfd_cafe + "/c.txt", "c");
    // SetUp has already registered the usual caches. They are disposed of before the trees are
    // replaced, and the task is registered again with the new ones.
    folders_manager::dispose();
    local_.reset(folder(root_id, "Ruved", nullptr));
    remote_.reset(folder(root_id, "Ruved", nullptr));
    // The same folder, id 80, is stored decomposed in the local cache and composed in the remote
    // one, as in the listing. Only the disk's spelling can be opened as a path where names are
    // compared by bytes.
    folder(80, nfd_cafe, local_.get());
    folder(80, nfc_cafe, remote_.get());
    register_task();
    std::unique_ptr<FolderInfoCustom> listing(folder(root_id, "Ruved", nullptr));
    file(81, "c.txt", folder(80, nfc_cafe, listing.get()));
    platform_double_.set_tree(root_id, std::move(listing));

    const taken_result result = run({80});

    ASSERT_EQ(0, result.status);
    EXPECT_TRUE(result.events->empty()) << "the folder exists: nothing to create";
    const std::string listed_at = "sync:" + at(nfd_cafe) + ":";
    // Compares just the start of the call. The closing colon belongs to it, so a longer path with
    // the same beginning would not match.
    EXPECT_EQ(listed_at, synchronizer_->calls.front().substr(0, listed_at.size()));
    EXPECT_TRUE(caches()->file_exists(task, 81, true));
}

// A chosen folder that the platform forbids checking: the whole task is
// synchronised once, then the other branches take their part of it.
TEST_F(SyncBranches, AForbiddenChoiceSynchronisesTheWholeTaskFirst)
{
    platform_double_.set_child_answer(gone, 2);
    // Scripted for the task's root, since no separate synchronisation of docs takes place. The
    // strip then finds up.txt by walking through docs.
    synchronizer_->scripted[base_] = {local_creation(at("docs/up.txt"))};
    make_file("docs/up.txt", "u");
    make_file("docs/new.txt", "n");

    const taken_result result = run({docs, gone});

    ASSERT_EQ(0, result.status);
    // No line for docs follows: its branch is cut from the trees of this one pass, and a second
    // pass would produce its events twice.
    EXPECT_EQ((std::vector<std::string>{"sync:" + base_ + ":Ruved#0:Ruved#100:2:3:4:true",
                                        "strip:" + base_ + ":Ruved#100:Ruved#100:1"}),
              synchronizer_->calls);
    EXPECT_EQ(std::vector<std::string>{"local:0:" + at("docs/up.txt")}, result.described());
    // photos was not chosen, yet its state is known because the pass covered the whole task.
    EXPECT_EQ(FileStatus::Ok, state_of("photos/p.jpg"));
    EXPECT_EQ(FileStatus::Synchronizing, state_of("docs/up.txt"));
    // docs came from the whole listing, gone has left the caches, the
    // other folders' caches stay.
    EXPECT_TRUE(caches()->file_exists(task, new_txt, true));
    EXPECT_TRUE(caches()->folder_exists(task, deep, true)) << "placeholder of the synchronisation";
    // music is in the whole listing but was not chosen, so it is not grafted.
    EXPECT_FALSE(caches()->folder_exists(task, music, false));
    EXPECT_FALSE(caches()->folder_exists(task, gone, false));
    EXPECT_FALSE(caches()->folder_exists(task, gone, true));
    // up.txt is missing as its upload is pending, and d.txt because the placeholder for deep holds
    // no files.
    EXPECT_EQ((std::vector<std::string>{"41|old.txt|40", "42|new.txt|40", "51|p.jpg|50"}),
              rows("LocalFiles"));
    // d.txt (15) stays in the remote cache this time: strip_ids is empty here, unlike in the
    // grafting test above.
    EXPECT_EQ((std::vector<std::string>{"15|d.txt|12", "41|old.txt|40", "42|new.txt|40", "44|s.txt|43",
                                        "51|p.jpg|50"}),
              rows("RemoteFiles"));
}

TEST_F(SyncBranches, AForbiddenChoiceWithoutTheLocalFolderGraftsOnlyTheRemoteBranch)
{
    // The id 90 is in no cache and no listing; it serves only to bring about the forbidden answer
    // and with it the pass over the whole task.
    platform_double_.set_child_answer(90, 2);

    // This mode makes no placeholders, so the whole local tree has no music folder to cut out. The
    // remote half must be grafted all the same.
    const taken_result result = run({music, 90}, syncmode::OneWayFromClient);

    ASSERT_EQ(0, result.status);
    // No creation event either, unlike the two-way run on music alone: this mode does not bring
    // platform folders to the disk.
    EXPECT_TRUE(result.events->empty());
    EXPECT_TRUE(caches()->folder_exists(task, music, false));
    EXPECT_TRUE(caches()->file_exists(task, song, false));
    EXPECT_FALSE(caches()->folder_exists(task, music, true)) << "nothing on disk, nothing in the local cache";
    EXPECT_EQ(std::vector<std::string>{"61|m.mp3|60"}, std::vector<std::string>{rows("RemoteFiles").back()});
}

TEST_F(SyncBranches, AForbiddenChoiceFailsWhenTheTaskFolderCannotBeListed)
{
    platform_double_.set_child_answer(90, 2);
    // Removed after SetUp, so the task is registered and the platform answers, but the local half
    // of the whole listing cannot be read. The call must fail before the synchroniser gets a tree
    // that would look like a mass deletion.
    std::filesystem::remove_all(base_);

    const taken_result result = run({docs, 90});

    EXPECT_EQ(3, result.status);
    EXPECT_EQ(nullptr, result.events);
    EXPECT_TRUE(synchronizer_->calls.empty());
    EXPECT_EQ(initial_remote_folders(), rows("RemoteFolders"));
}

} // namespace

} // namespace RUVED_UNITY_ID
