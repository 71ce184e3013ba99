// The id and hash indexes of the folder caches stay in step with the trees:
// after each kind of change, and after a long random run of changes, every
// lookup through the indexes answers what a walk of the trees answers.

#include "MiscClasses/genericfilesystem.h"
#include "model/foldersmanip.h"
#include "model/state_manager.h"
#include "model/tree_paths.h"
#include "tests/storage/cache_scenario_fixture.h"
#include "tests/storage/folders_manager_access.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace RUVED_UNITY_ID {

using cachetest::file;
using cachetest::folder;

namespace {

// What a plain walk of one tree finds, used as the reference for the indexes. The vectors keep one
// entry per node, while the sets merge equal keys: the local folders new and other both have id 0,
// giving two vector entries and one id.
struct tree_walk
{
    std::vector<FolderInfoCustom*> folders;
    std::vector<FileInfoCustom*> files;
    std::set<long long> folder_ids;
    std::set<long long> file_ids;
    std::set<std::string> hashes;
};

// Visits a folder, then its files, then each sub-folder in turn.
void walk(FolderInfoCustom* folder, tree_walk& out)
{
    out.folders.push_back(folder);
    out.folder_ids.insert(folder->id);
    for (FileInfoCustom* f : folder->files) {
        out.files.push_back(f);
        out.file_ids.insert(f->id);
        out.hashes.insert(f->hash.str());
    }
    for (FolderInfoCustom* child : folder->folders)
        walk(child, out);
}

// A tree may be absent; a null root gives an empty walk, against which the index must hold no
// entry.
tree_walk walk_of(FolderInfoCustom* root)
{
    tree_walk out;
    if (root != nullptr)
        walk(root, out);
    return out;
}

// The files of a hash in the order of the search: own files first, then
// each sub-folder's subtree.
void files_by_walk(FolderInfoCustom* folder, const std::string& hash, std::vector<FileInfoCustom*>& out)
{
    // The order is part of the expected answer. In the local sample tree, hash ha gives 11 and 12
    // from the root, then 22 from A/S, then the file with id 0 in other.
    for (FileInfoCustom* f : folder->files)
        if (f->hash == hash)
            out.push_back(f);
    for (FolderInfoCustom* child : folder->folders)
        files_by_walk(child, hash, out);
}

// Text of a tree (ids, names, hashes, in order), to tell that a change did
// something; of its folders alone without files.
void describe(const FolderInfoCustom* folder, std::ostringstream& out, bool with_files)
{
    // Nesting is kept through the parentheses, so a move shows even when ids and names stay the
    // same. Folder A of the sample reads (200:A [21:s.txt:hs](201:S [22:deep.txt:ha])).
    out << "(" << folder->id << ":" << folder->name;
    if (with_files)
        for (const FileInfoCustom* f : folder->files)
            out << " [" << f->id << ":" << f->name << ":" << f->hash << "]";
    for (const FolderInfoCustom* child : folder->folders)
        describe(child, out, with_files);
    out << ")";
}

// Joins the texts of both trees, so a change in either one makes the result differ. An absent tree
// leaves only its label.
std::string description(int task, bool with_files = true)
{
    folders_manager::folder_data* data = folders_manager_access::record(task);
    std::ostringstream out;
    for (const bool local : {true, false}) {
        out << (local ? "local " : " remote ");
        if (data->root(local) != nullptr)
            describe(data->root(local), out, with_files);
    }
    return out.str();
}

// Every id and hash of both trees (and the extra ids, which may be gone)
// answers through the index what the tree search answers, and the index
// holds exactly one entry per node.
void expect_indexes_agree(int task, const std::set<long long>& extra_ids, const std::string& when)
{
    SCOPED_TRACE(when);
    folders_manager::folder_data* data = folders_manager_access::record(task);
    // A failed ASSERT leaves this function only; a caller that loops has to ask HasFatalFailure
    // itself.
    ASSERT_NE(nullptr, data);
    for (const bool local : {true, false}) {
        SCOPED_TRACE(local ? "local tree" : "remote tree");
        FolderInfoCustom* root = data->root(local);
        const tree_index& index = data->index(local);
        tree_walk seen = walk_of(root);
        // Counts are compared with the nodes, not with distinct ids. This reveals entries left
        // behind for removed nodes, which lookups of known ids could miss.
        ASSERT_EQ(seen.folders.size(), index.folder_entries());
        ASSERT_EQ(seen.files.size(), index.file_entries());
        // Only the local tree keeps a hash map; the remote tree's hashes are walked.
        ASSERT_EQ(local ? seen.files.size() : 0u, index.hash_entries());
        // Starting from the extra ids makes the check cover ids that are no longer in the tree,
        // where both searches must answer null.
        std::set<long long> ids = extra_ids;
        ids.insert(seen.folder_ids.begin(), seen.folder_ids.end());
        ids.insert(seen.file_ids.begin(), seen.file_ids.end());
        for (const long long id : ids) {
            FolderInfoCustom* folder_found =
                root == nullptr ? nullptr : foldersmanip::get_folder_by_id(root, id, true);
            FileInfoCustom* file_found =
                root == nullptr ? nullptr : foldersmanip::get_file_by_id(root, id, true);
            // Pointers are compared, not ids: when several nodes share an id, as with 0 in the
            // local tree, the index must pick the very node the tree search picks.
            ASSERT_EQ(folder_found, data->find_folder(id, local)) << "folder id " << id;
            ASSERT_EQ(file_found, data->find_file(id, local)) << "file id " << id;
        }
        // A hash no file has, so that the empty answer is checked as well.
        seen.hashes.insert("never held");
        for (const std::string& hash : seen.hashes) {
            std::vector<FileInfoCustom*> expected;
            if (root != nullptr)
                files_by_walk(root, hash, expected);
            // Comparing vectors checks order too: an index that appended new files at the end of a
            // hash's list would fail as soon as a file is added in an early folder.
            ASSERT_EQ(expected, index.files_with_hash(hash)) << "hash " << hash;
            // The path lookup below works on the local tree, so the remote pass ends here.
            if (!local)
                continue;
            // The public lookup has to return the paths in the same order as the walk, built from
            // the task's base directory.
            std::list<std::string> paths;
            for (const FileInfoCustom* f : expected)
                paths.push_back(tree_paths::absolute_path(data->base_directory, f));
            ASSERT_EQ(paths, folders_manager::get_instance()->get_paths_by_hash(task, hash))
                << "hash " << hash;
        }
    }
}

// Both trees (and the disk, for the local one):
//   Ruved 100: a.txt 11 (ha), dup.txt 12 (ha)
//     A 200: s.txt 21 (hs)
//       S 201: deep.txt 22 (ha)
//     T 300: t.txt 31 (ht)
// and in the local tree only, folders the platform does not know (id 0):
//     new 0: n.txt 0 (hn)
//     other 0: o.txt 0 (ha)
class CacheIndexes : public cachetest::CacheScenario
{
protected:
    // The task is also made known to state_manager, a singleton; TearDown disposes of it before
    // the base fixture is taken down, so a later test starts with a fresh one.
    void SetUp() override
    {
        CacheScenario::SetUp();
        state_manager::get_instance()->register_task(task, base_);
    }
    void TearDown() override
    {
        state_manager::dispose();
        CacheScenario::TearDown();
    }

    // Gives both trees the same folders and files with ids, then adds to the local tree alone what
    // the platform does not know. Duplicate hashes and repeated zero ids are there because they
    // are the hard cases for an index.
    void build_sample()
    {
        for (FolderInfoCustom* root : {local_.get(), remote_.get()}) {
            file(11, "a.txt", root, "ha");
            file(12, "dup.txt", root, "ha");
            FolderInfoCustom* a = folder(200, "A", root);
            file(21, "s.txt", a, "hs");
            file(22, "deep.txt", folder(201, "S", a), "ha");
            file(31, "t.txt", folder(300, "T", root), "ht");
        }
        // Two folders and two files share id 0 from here on, so removing or renumbering one must
        // leave the other reachable.
        file(0, "n.txt", folder(0, "new", local_.get()), "hn");
        file(0, "o.txt", folder(0, "other", local_.get()), "ha");
        // The local tree's files also exist on the disk, each with its own path as content. The
        // task starts after that, once trees and disk agree.
        for (const char* path :
             {"a.txt", "dup.txt", "A/s.txt", "A/S/deep.txt", "T/t.txt", "new/n.txt", "other/o.txt"})
            make_file(path, path);
        start_task();
    }

    // A listing root holding Ruved/A (ids as in the caches).
    static std::unique_ptr<FolderInfoCustom> listing_with_a(FolderInfoCustom*& a)
    {
        // The returned root owns the whole listing, and a points inside it, so a is valid only as
        // long as the caller keeps the root.
        std::unique_ptr<FolderInfoCustom> root(folder(root_id, "Ruved", nullptr));
        a = folder(200, "A", root.get());
        return root;
    }

    // A platform file record with a chosen hash, since the hash is one of the keys under test; the
    // caller owns it until it is passed on.
    static std::unique_ptr<FileInfoCustom> record(long long id, const std::string& name,
                                                  const std::string& hash)
    {
        auto r = std::make_unique<FileInfoCustom>();
        r->id = id;
        r->name = name;
        r->hash = hash;
        r->size = 3;
        return r;
    }

    // Ids the checks also look up: those the changes make disappear.
    const std::set<long long> probe_ids{0, 11, 12, 21, 22, 31, 100, 200, 201, 300, 400, 500, 9000};
};

// The change cases live outside any fixture, so they use these copies; the first test checks that
// they match the fixture's values.
const int t = 4;            // the fixture's task
const long long root = 100; // its root id

// A named change to the caches. It takes the base fixture because EveryChange is defined further
// down, and it has to alter at least one tree, or its test fails.
struct ChangeCase
{
    const char* name;
    std::function<void(CacheIndexes&)> change;
};

// Prints the case name; a std::function has no readable form of its own.
void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Runs each change case on a fresh sample. Its public members open the fixture's protected helpers
// to the lambdas, which are not members and could not reach them otherwise.
class EveryChange : public CacheIndexes, public ::testing::WithParamInterface<ChangeCase>
{
public:
    // The cases reach the fixture's helpers through these.
    folders_manager* registry() const { return caches(); }
    cachetest::ScriptedPlatform& platform() { return platform_; }
    std::string path(const std::string& relative) const { return at(relative); }
    using CacheIndexes::listing_with_a;
    using CacheIndexes::record;
};

TEST_P(EveryChange, IndexesAgreeWithAWalk)
{
    // If the fixture's ids changed, the cases would act on an unknown task or folder; this reports
    // it directly.
    ASSERT_EQ(t, task);
    ASSERT_EQ(root, root_id);
    build_sample();
    // Checking the sample first separates an index that was wrong from the start from one that the
    // change broke.
    expect_indexes_agree(task, probe_ids, "before the change");
    const std::string before = description(task);

    // An ASSERT inside the lambda leaves only the lambda. The failure is recorded, but the checks
    // below still run.
    GetParam().change(*this);

    EXPECT_NE(before, description(task)) << "the change changed nothing";
    expect_indexes_agree(task, probe_ids, "after the change");
}

// A folder mirrored once is answered again without a look at the trees
// while no folder changed: every change of a folder's place, name or id
// counts, or a later file would go where its folder no longer is.
TEST_P(EveryChange, FolderChangesAreCounted)
{
    build_sample();
    // Files are left out of the text because only changes to folders have to be counted here.
    const std::string before = description(task, false);
    const std::uint64_t counted = folders_manager_access::folder_changes();

    GetParam().change(*this);

    // The rule goes one way: a folder change must move the counter, while a change to files alone
    // is free to move it or not.
    if (description(task, false) != before) {
        EXPECT_NE(counted, folders_manager_access::folder_changes()) << "a folder changed uncounted";
    }
}

// The cast holds because the cases are run only by EveryChange's tests, which pass themselves.
// Calling a case from another fixture would break it.
EveryChange& fx(CacheIndexes& f)
{
    return static_cast<EveryChange&>(f);
}

const ChangeCase change_cases[] = {
    {"RemoteFolderAttachedById",
     [](CacheIndexes& f) {
         // The platform must hold the folder before it is attached, since its data is fetched by
         // id. U goes under T, so the new node is not a direct child of the root.
         fx(f).platform().hold_folder(400, 300, "U");
         ASSERT_EQ(0, fx(f).registry()->add_folder_to_remote_list(t, 400, 300, fx(f).platform()).code);
     }},
    {"LocalFolderMirroredById",
     [](CacheIndexes& f) {
         fx(f).platform().hold_folder(400, 300, "U");
         ASSERT_EQ(0, fx(f).registry()->add_folder_to_remote_list(t, 400, 300, fx(f).platform()).code);
         // Mirroring by id needs the folder in the remote tree, hence the attachment first. With
         // false, no directory is made.
         ASSERT_EQ(0, fx(f).registry()->add_folder_to_local_list(t, 400, false).code);
     }},
    {"LocalFolderMirroredByPath",
     [](CacheIndexes& f) {
         fx(f).platform().hold_folder(400, 300, "U");
         ASSERT_EQ(0, fx(f).registry()->add_folder_to_remote_list(t, 400, 300, fx(f).platform()).code);
         // Same result reached by path, this time with the directory made on the disk.
         ASSERT_TRUE(fx(f).registry()->add_folder_to_local_list(t, fx(f).path("T/U"), true));
     }},
    {"LocalFolderTakesThePlatformId",
     [](CacheIndexes& f) {
         // The platform now has a folder called new, like the local one with id 0. The local node
         // is matched by name and takes 500, so its index entry has to leave key 0 while other
         // stays there.
         fx(f).platform().hold_folder(500, root, "new");
         ASSERT_EQ(0, fx(f).registry()->add_folder_to_remote_list(t, 500, root, fx(f).platform()).code);
         ASSERT_EQ(0, fx(f).registry()->add_folder_to_local_list(t, 500, false).code);
     }},
    {"RemoteFoldersCreatedByPath",
     [](CacheIndexes& f) {
         // The remote tree has no folder called other, so one is created and receives 9000. The
         // local folder of that path takes the same id, which makes this a change of both trees.
         const auto created =
             fx(f).registry()->add_folder_to_remote_list(t, fx(f).path("other"), fx(f).platform());
         ASSERT_EQ(9000, created.folder_id);
     }},
    {"NewFileRecordedInBothTrees",
     [](CacheIndexes& f) {
         // T lies between A and other in the walk, so for hash ha the local order becomes 11, 12,
         // 22, 77 and then the file with id 0. The new entry belongs in the middle of the list,
         // not at its end.
         fx(f).registry()->add_remote_file_to_lists(t, fx(f).path("T/f.txt"), fx(f).record(77, "f.txt", "ha"),
                                                    fx(f).platform());
     }},
    {"KnownFileRecordedAgain",
     [](CacheIndexes& f) {
         // The name dup.txt is already in both trees with id 12 and hash ha. The new record brings
         // id 78 and hash hz, so the id key and the hash key can both change in one call.
         fx(f).registry()->add_remote_file_to_lists(t, fx(f).path("dup.txt"),
                                                    fx(f).record(78, "dup.txt", "hz"), fx(f).platform());
     }},
    {"LocalFolderRenamed",
     [](CacheIndexes& f) { ASSERT_TRUE(fx(f).registry()->renameFolderToLocalList(t, 201, "S2")); }},
    {"RemoteFolderRenamed",
     [](CacheIndexes& f) { ASSERT_TRUE(fx(f).registry()->renameFolderToRemoteList(t, 201, "S2")); }},
    {"LocalFolderMoved",
     [](CacheIndexes& f) { ASSERT_TRUE(fx(f).registry()->moveFolderToLocalList(t, 300, 201)); }},
    {"RemoteFolderMoved",
     [](CacheIndexes& f) { ASSERT_TRUE(fx(f).registry()->moveFolderToRemoteList(t, 201, root)); }},
    {"PlatformFolderMoveApplied",
     [](CacheIndexes& f) {
         // The platform is put in its new state first, with S under T, and the caches are then
         // asked to follow it.
         fx(f).platform().hold_folder(201, 300, "S");
         ASSERT_EQ(0,
                   fx(f).registry()->move_remote_folder_in_lists(t, 201, 300, false, fx(f).platform()).code);
     }},
    {"PlatformFileMoveApplied",
     [](CacheIndexes& f) {
         // The file counterpart: s.txt leaves A for T, keeping its id and hash while its place in
         // the walk changes.
         fx(f).platform().hold_file(21, 300, "s.txt");
         ASSERT_EQ(0, fx(f).registry()->move_remote_file_in_lists(t, 21, 300, fx(f).platform()).code);
     }},
    {"LocalFolderPathRemoved",
     [](CacheIndexes& f) {
         // Removing A takes a whole subtree with it: folders 200 and 201 and files 21 and 22 must
         // all leave the index, not just the node that was named.
         fx(f).registry()->remove_path_from_local_list(t, fx(f).path("A"), delete_option::keep_on_disk);
     }},
    {"LocalFilePathRemoved",
     [](CacheIndexes& f) {
         // The file has id 0, as o.txt does. Dropping every entry under that key would also lose
         // o.txt.
         fx(f).registry()->remove_path_from_local_list(t, fx(f).path("new/n.txt"),
                                                       delete_option::keep_on_disk);
     }},
    {"RemotePathRemoved",
     [](CacheIndexes& f) {
         ASSERT_EQ(0, fx(f)
                          .registry()
                          ->remove_path_from_remote_list(t, fx(f).path("A"), fx(f).platform(), false)
                          .code);
     }},
    {"LocalFileRemovedById",
     [](CacheIndexes& f) {
         // File 12 shares hash ha with others, so its entry has to go from the middle of the list
         // while the rest keep their order.
         ASSERT_EQ(0, fx(f).registry()->remove_file_from_local_list(t, 12, delete_option::keep_on_disk).code);
     }},
    {"RemoteFileRemovedById",
     [](CacheIndexes& f) { ASSERT_TRUE(fx(f).registry()->remove_file_from_remote_list(t, 22)); }},
    {"LocalFolderRemovedById",
     [](CacheIndexes& f) {
         ASSERT_EQ(0,
                   fx(f).registry()->remove_folder_from_local_list(t, 200, delete_option::keep_on_disk).code);
     }},
    {"RemoteFolderRemovedById",
     [](CacheIndexes& f) { ASSERT_EQ(0, fx(f).registry()->remove_folder_from_remote_list(t, 201).code); }},
    {"RemoteFolderContentRemoved",
     [](CacheIndexes& f) {
         ASSERT_EQ(0, fx(f).registry()->remove_folder_content_from_remote_list(t, 200).code);
     }},
    {"BranchGrafted",
     [](CacheIndexes& f) {
         // The new A lacks s.txt and S and brings other nodes instead. The local copy also adds a
         // third folder and a third file with id 0, so old entries must go and new ones join keys
         // already in use.
         FolderInfoCustom* remote_a = nullptr;
         std::unique_ptr<FolderInfoCustom> remote = fx(f).listing_with_a(remote_a);
         file(23, "fresh.txt", remote_a, "ha");
         file(24, "twin.txt", folder(202, "R", remote_a), "ht");
         FolderInfoCustom* local_a = nullptr;
         std::unique_ptr<FolderInfoCustom> local = fx(f).listing_with_a(local_a);
         file(23, "fresh.txt", local_a, "ha");
         file(0, "mine.txt", folder(0, "mine", local_a), "ha");
         // The listings stay owned by the two local pointers; the call receives only the branch
         // inside each.
         fx(f).registry()->replace_caches(t, 200, local_a, remote_a);
     }},
    {"BranchGraftedUnderMissingAncestors",
     [](CacheIndexes& f) {
         // Neither 600 nor 601 is in the caches. Only leaf is passed, so its place has to come
         // from its parents in the listing, and the missing folder fresh must be indexed as well.
         std::unique_ptr<FolderInfoCustom> remote(folder(root, "Ruved", nullptr));
         FolderInfoCustom* leaf = folder(601, "leaf", folder(600, "fresh", remote.get()));
         file(602, "x.txt", leaf, "hs");
         fx(f).registry()->replace_caches(t, 601, nullptr, leaf);
     }},
    {"BranchDropped",
     [](CacheIndexes& f) {
         FolderInfoCustom* local_a = nullptr;
         std::unique_ptr<FolderInfoCustom> local = fx(f).listing_with_a(local_a);
         // The remote branch is null here while the local one is given, the reverse of the case
         // above.
         fx(f).registry()->replace_caches(t, 200, local_a, nullptr);
     }},
    {"WholeCachesReplaced",
     [](CacheIndexes& f) {
         std::unique_ptr<FolderInfoCustom> remote(folder(root, "Ruved", nullptr));
         file(11, "a.txt", folder(700, "B", remote.get()), "hb");
         std::unique_ptr<FolderInfoCustom> local(folder(root, "Ruved", nullptr));
         file(0, "b.txt", folder(0, "B", local.get()), "hb");
         // For the root id the trees themselves are handed over, hence release(): the registry
         // owns them from here on and every old entry has to disappear.
         fx(f).registry()->replace_caches(t, root, local.release(), remote.release());
     }},
};

INSTANTIATE_TEST_SUITE_P(Changes, EveryChange, ::testing::ValuesIn(change_cases), ruvedtest::CaseName());

// A long random run of changes through the registry, small trees so that
// each step can be checked against a full search. The seed is printed so a
// failure can be replayed.
class RandomChanges : public CacheIndexes
{
protected:
    static constexpr unsigned seed = 20261214;
    // The number of steps that really changed something, not the number of tries.
    static constexpr int steps = 10000;

    // Draws from the nodes, not from distinct ids. The root is among them, so the callers must
    // cope with it, and the tree must exist: an empty walk would mean a division by zero.
    long long pick_folder(bool local)
    {
        const tree_walk seen = walk_of(folders_manager_access::record(task)->root(local));
        return seen.folders[random_() % seen.folders.size()]->id;
    }
    // Returns 0 when the tree has no file. In the local tree 0 may just as well be the id of a
    // file the platform does not know.
    long long pick_file(bool local)
    {
        const tree_walk seen = walk_of(folders_manager_access::record(task)->root(local));
        return seen.files.empty() ? 0 : seen.files[random_() % seen.files.size()]->id;
    }
    // Nodes of both trees together, folders and files, roots included.
    std::size_t size() const
    {
        folders_manager::folder_data* data = folders_manager_access::record(task);
        return walk_of(data->local_root()).files.size() + walk_of(data->local_root()).folders.size() +
               walk_of(data->remote_root()).files.size() + walk_of(data->remote_root()).folders.size();
    }
    // The ranges of this and the next two helpers are narrow on purpose: six hashes, five names
    // and ids from 1000 to 1399 make repeated keys and name clashes frequent.
    std::string hash() { return "h" + std::to_string(random_() % 6); }
    std::string name() { return "n" + std::to_string(random_() % 5); }
    long long new_id() { return 1000 + static_cast<long long>(random_() % 400); }

    // The remote folder of the id as a listing: its ancestors with their
    // names, so that replace_caches can find where it goes.
    FolderInfoCustom* listing_for(long long id, std::unique_ptr<FolderInfoCustom>& listing)
    {
        folders_manager::folder_data* data = folders_manager_access::record(task);
        const FolderInfoCustom* node = data->find_folder(id, false);
        // The root has no parent and cannot be given as a branch; like an unknown id, it yields
        // null and leaves the listing unset.
        if (node == nullptr || node->parent == nullptr)
            return nullptr;
        // Collected from the node upwards but inserted at the front, so it reads from the top
        // down. For 201 it holds A and S, and the listing becomes Ruved/A/S.
        std::vector<const FolderInfoCustom*> chain;
        for (const FolderInfoCustom* up = node; up->parent != nullptr; up = up->parent)
            chain.insert(chain.begin(), up);
        listing.reset(folder(root_id, "Ruved", nullptr));
        FolderInfoCustom* current = listing.get();
        for (const FolderInfoCustom* step : chain)
            current = folder(step->id, step->name, current);
        // The node asked for, empty of files and sub-folders; it belongs to the listing and goes
        // away with it.
        return current;
    }
    // Adds up to two files and, half of the time, a sub-folder holding one file. With
    // with_unknown, about one id in three is 0, which is used for local listings only, since a
    // remote node always has an id.
    void fill(FolderInfoCustom* folder_node, bool with_unknown)
    {
        const int files = static_cast<int>(random_() % 3);
        for (int i = 0; i < files; ++i)
            file(with_unknown && random_() % 3 == 0 ? 0 : new_id(), name(), folder_node, hash());
        if (random_() % 2 == 0)
            file(new_id(), name(),
                 folder(with_unknown && random_() % 3 == 0 ? 0 : new_id(), name(), folder_node), hash());
    }

    void step(folders_manager* registry)
    {
        const bool local = random_() % 2 == 0;
        // Above 160 nodes only removals are drawn, which keeps the full walk after each step
        // affordable.
        const bool shrink = size() > 160;
        // Shrinking draws 8 to 12, the removing cases; otherwise 0 to 12 are all possible, with 12
        // handled by default.
        switch (shrink ? 8 + random_() % 5 : random_() % 13) {
        case 0: {
            // The id may already belong to another folder, so this also tries attaching an id that
            // is present.
            const long long id = new_id();
            const long long parent = pick_folder(false);
            platform_.hold_folder(id, parent, name());
            registry->add_folder_to_remote_list(task, id, parent, platform_);
            break;
        }
        case 1:
            // The folder may be mirrored already, in which case nothing changes.
            registry->add_folder_to_local_list(task, pick_folder(false), false);
            break;
        case 2: {
            const long long parent = pick_folder(false);
            std::unique_ptr<FolderInfoCustom> listing;
            // The listing serves only to work out the parent's path; when the root is drawn the
            // step is dropped.
            FolderInfoCustom* at_parent = listing_for(parent, listing);
            if (at_parent == nullptr)
                break;
            const std::string path = tree_paths::absolute_path(base_, at_parent) + "/" + name();
            registry->add_remote_file_to_lists(
                task, path, record(new_id(), genericfilesystem::get_file_name(path), hash()), platform_);
            break;
        }
        case 3:
            registry->renameFolderToLocalList(task, pick_folder(true), name());
            break;
        case 4:
            registry->renameFolderToRemoteList(task, pick_folder(false), name());
            break;
        case 5:
            // Both ends are drawn freely, so a folder may be sent into itself or below itself,
            // which changes nothing.
            if (local)
                registry->moveFolderToLocalList(task, pick_folder(true), pick_folder(true));
            else
                registry->moveFolderToRemoteList(task, pick_folder(false), pick_folder(false));
            break;
        case 6: {
            const long long id = pick_folder(false);
            std::unique_ptr<FolderInfoCustom> remote_listing;
            std::unique_ptr<FolderInfoCustom> local_listing;
            FolderInfoCustom* remote = listing_for(id, remote_listing);
            // Built from the same id as the remote listing, so it is null exactly when that one
            // is, and one check covers both.
            FolderInfoCustom* local_copy = listing_for(id, local_listing);
            if (remote == nullptr)
                break;
            fill(remote, false);
            fill(local_copy, true);
            // One time in four there is no local branch, as for a folder that exists on the
            // platform only.
            registry->replace_caches(task, id, random_() % 4 == 0 ? nullptr : local_copy, remote);
            break;
        }
        case 7:
            // Replacing everything discards what the earlier steps built up, so it is done in one
            // draw out of twenty.
            if (random_() % 20 == 0) {
                std::unique_ptr<FolderInfoCustom> remote(folder(root_id, "Ruved", nullptr));
                std::unique_ptr<FolderInfoCustom> local_root(folder(root_id, "Ruved", nullptr));
                fill(remote.get(), false);
                fill(local_root.get(), true);
                registry->replace_caches(task, root_id, local_root.release(), remote.release());
            }
            break;
        case 8:
            if (local)
                registry->remove_file_from_local_list(task, pick_file(true), delete_option::keep_on_disk);
            else
                registry->remove_file_from_remote_list(task, pick_file(false));
            break;
        case 9:
            if (local)
                registry->remove_folder_from_local_list(task, pick_folder(true), delete_option::keep_on_disk);
            else
                registry->remove_folder_from_remote_list(task, pick_folder(false));
            break;
        case 10:
            registry->remove_folder_content_from_remote_list(task, pick_folder(false));
            break;
        case 11: {
            // The id is turned back into a node because the removal works by path. With id 0 this
            // may be another node than the one drawn, which is just as good a victim.
            const FileInfoCustom* victim =
                folders_manager_access::record(task)->find_file(pick_file(true), true);
            if (victim != nullptr)
                registry->remove_path_from_local_list(task, tree_paths::absolute_path(base_, victim),
                                                      delete_option::keep_on_disk);
            break;
        }
        default: {
            const FolderInfoCustom* victim =
                folders_manager_access::record(task)->find_folder(pick_folder(false), false);
            // The root is passed over: its path is the task folder itself.
            if (victim != nullptr && victim->parent != nullptr)
                registry->remove_path_from_remote_list(task, tree_paths::absolute_path(base_, victim),
                                                       platform_, false);
            break;
        }
        }
    }

    // The standard fixes the sequence this generator gives for a seed, which is what makes a
    // printed seed useful.
    std::mt19937 random_{seed};
};

// Compares the trees' text before and after each step, and checks the indexes whenever it differs.
// Errors that need a certain history, such as an entry left by an earlier move, show up here and
// not in the single-change cases.
TEST_F(RandomChanges, IndexesAgreeWithAWalkAfterEachChange)
{
    std::printf("random changes: seed %u, %d steps\n", seed, steps);
    build_sample();
    // The rows are not what is checked here; the store's absence keeps the
    // run short.
    folders_cache_store_slot().install(nullptr);
    // The full set adds every id new_id can return, so ids that were removed or never used are
    // looked up too.
    std::set<long long> ids(probe_ids);
    for (long long id = 1000; id < 1400; ++id)
        ids.insert(id);
    // Steps that change nothing (a move into the folder's own subtree, a
    // removal of what is gone) do not count.
    int changed = 0;
    // Bounds the run at 50000 tries for 10000 changes, so steps that stop having any effect end in
    // a failure and not in an endless loop.
    int attempts = 0;
    while (changed < steps && attempts < 5 * steps) {
        ++attempts;
        const std::string before = description(task);
        step(caches());
        if (before == description(task))
            continue;
        ++changed;
        // The few probe ids are used most of the time and the full set on every fiftieth change;
        // ids present in the trees are checked in both cases.
        expect_indexes_agree(task, changed % 50 == 0 ? ids : probe_ids, "change " + std::to_string(changed));
        // Stops at the first disagreement, whose change number is in the trace; anything after it
        // would only repeat the same damage.
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(steps, changed) << "after " << attempts << " attempts";
}

} // namespace

} // namespace RUVED_UNITY_ID
