/*
 * Tests how the platform's rights become a deny entry and mode bits on local folders, and how they
 * are read, cleaned, repaired, reset and lifted for a time. The tests work on real temporary
 * folders with the real acl_rights backend, while two recording fakes stand in for the platform's
 * answers and the path lookups. These are installed in shared slots by SetUp and removed by
 * TearDown. Folders must lie inside a declared task folder, since rights are refused elsewhere.
 */
#include "model/acl_folder_rights.h"

#include "model/FolderInfoCustom.h"
#include "model/folder_rights_seams.h"
#include "model/macosacl.h"
#include "tests/MiscClasses/gfs_test_support.h"
#include "tests/model/acl_test_support.h"
#include "tests/support/file_mode.h"
#include "tests/support/protection_folder.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace RUVED_UNITY_ID {

using namespace platform;
using ruvedtest::mode_of;

namespace {

// The rights a protecting entry denies together. Tests compare the whole list with them, so one
// more or one less makes them fail.
const acl_perm_t folder_perms = ACL_WRITE_DATA | ACL_DELETE | ACL_DELETE_CHILD;

// The result of the read is not looked at: a path without a list simply gives an empty vector,
// which is what the tests compare with.
std::vector<acl_ace> list_of(const std::string& path)
{
    std::vector<acl_ace> entries;
    xattr_acl_store().read_acl(path, entries);
    return entries;
}

// Judges by the access list alone. Tests that care about the mode bits check them separately with
// mode_of.
bool protected_folder(const std::string& path)
{
    return !macosacl::has_writing_rights(path);
}

// The platform's rights per folder id; an id without rights answers like a
// folder the platform does not know.
class recording_infos : public custom_folder_infos_source
{
public:
    // Records the question before answering, so a test can check which ids were asked, in which
    // order and with which depth. asked_fields keeps only the last list.
    genericcontainer<std::string> get_custom_folder_infos(long long id, int depth,
                                                          std::list<std::string> fields) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        asked.push_back(id);
        depths.push_back(depth);
        asked_fields = fields;
        genericcontainer<std::string> answer;
        const auto found = rights.find(id);
        if (found == rights.end()) {
            // A non-zero return_value is the answer for an unknown id. No rights are set with it,
            // so the caller has to look at return_value first.
            answer.set("return_value", 1);
            return answer;
        }
        answer.set("return_value", 0);
        answer.set("can_write", found->second.first);
        answer.set("can_delete", found->second.second);
        return answer;
    }

    std::mutex mutex;
    std::map<long long, std::pair<bool, bool>> rights;
    std::vector<long long> asked;
    std::vector<int> depths;
    std::list<std::string> asked_fields;
};

// Writes each id or parent lookup down as one line of text with its arguments, so a test can
// compare order, task number and flags at once. Base directories and task ids are answered without
// a record. An unknown path or id gives 0, and an unknown task an empty base.
class recording_lookups : public folders_manager_lookups
{
public:
    std::vector<int> configured_task_ids() override { return tasks; }
    std::string unsafe_get_base_directory(int task) override
    {
        const auto found = bases.find(task);
        return found == bases.end() ? std::string() : found->second;
    }
    long long get_path_id(int task, const std::string& path, bool files, bool folders, bool remote) override
    {
        calls.push_back("get_path_id " + std::to_string(task) + " " + path + flags(files, folders, remote));
        return id_of(path);
    }
    long long unsafe_get_path_id(int task, const std::string& path, bool files, bool folders,
                                 bool remote) override
    {
        calls.push_back("unsafe_get_path_id " + std::to_string(task) + " " + path +
                        flags(files, folders, remote));
        return id_of(path);
    }
    long long unsafe_get_folder_parent_folder(int task, long long id, bool local) override
    {
        calls.push_back("unsafe_get_folder_parent_folder " + std::to_string(task) + " " + std::to_string(id) +
                        (local ? " local" : " remote"));
        const auto found = parents.find(id);
        return found == parents.end() ? 0 : found->second;
    }

    std::vector<int> tasks;
    std::map<int, std::string> bases;
    std::map<std::string, long long> ids;
    std::map<long long, long long> parents;
    std::vector<std::string> calls;

private:
    long long id_of(const std::string& path) const
    {
        const auto found = ids.find(path);
        return found == ids.end() ? 0 : found->second;
    }
    static std::string flags(bool files, bool folders, bool remote)
    {
        return std::string(files ? " files" : "") + (folders ? " folders" : "") + (remote ? " remote" : "");
    }
};

class AclFolderRights : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The slots are shared beyond this test, so each one filled here is emptied again in
        // TearDown.
        brinx::ntfs::rights_backend_slot().install(std::make_shared<brinx::ntfs::acl_rights>());
        brinx::ntfs::set_server_rights(brinx::ntfs::server_rights::unknown);
        brinx::ntfs::custom_folder_infos_source_slot().install(infos);
        brinx::ntfs::folders_manager_lookups_slot().install(lookups);
        // Must come before any rights call: a folder outside a declared task is refused, and
        // protect would then fail its own check.
        task = std::make_unique<ruvedtest::ProtectedTaskFolder>(dir.path());
        root = folder("t");
    }
    void TearDown() override
    {
        task.reset();
        brinx::ntfs::rights_backend_slot().install(nullptr);
        brinx::ntfs::set_server_rights(brinx::ntfs::server_rights::unknown);
        brinx::ntfs::custom_folder_infos_source_slot().install(nullptr);
        brinx::ntfs::folders_manager_lookups_slot().install(nullptr);
    }
    std::string folder(const std::string& relative)
    {
        const std::string path = dir.child(relative);
        EXPECT_EQ(0, mkdir(path.c_str(), 0755));
        // mkdir applies the process umask to its mode, so the mode is set again to make the exact
        // 0755 comparisons hold. Only one level is made at a time, so "t" has to exist before
        // "t/a".
        EXPECT_EQ(0, chmod(path.c_str(), 0755));
        return path;
    }
    // Creates the folder and protects it through the code under test, then checks the result at
    // once, so a broken setup shows up here rather than later in the test.
    std::string protect(const std::string& relative)
    {
        const std::string path = folder(relative);
        brinx::ntfs::set_fs_rights(path, false, false, false, false);
        EXPECT_TRUE(protected_folder(path));
        return path;
    }
    // The node carries nothing but its id: the rights come from the fake source, which has to be
    // filled before this call.
    void apply(const std::string& path, long long id)
    {
        FolderInfoCustom node;
        node.id = id;
        brinx::ntfs::apply_distant_rights(path, &node);
    }

    ruvedtest::TempDir dir;
    std::unique_ptr<ruvedtest::ProtectedTaskFolder> task;
    std::shared_ptr<recording_infos> infos = std::make_shared<recording_infos>();
    std::shared_ptr<recording_lookups> lookups = std::make_shared<recording_lookups>();
    std::string root;
};

TEST_F(AclFolderRights, RightsNeverReachAFolderThroughALinkNorTheTaskFolderItself)
{
    ruvedtest::TempDir elsewhere;
    const std::string outside = elsewhere.child("o");
    ASSERT_EQ(0, mkdir(outside.c_str(), 0755));
    ASSERT_EQ(0, mkdir((outside + "/inner").c_str(), 0755));
    ASSERT_EQ(0, symlink(outside.c_str(), (root + "/link").c_str()));
    // The temporary folder does not have to be 0755, so its own mode is noted and compared later.
    const unsigned task_mode = mode_of(dir.path());
    gfstest::LogCapture log;
    // Three ways to a forbidden folder: the link itself, a folder reached through the link, and
    // the task folder. Each is tried with a direct call and with rights from the platform.
    for (const std::string& path : {root + "/link", root + "/link/inner", dir.path()}) {
        brinx::ntfs::set_fs_rights(path, false, false, false, false);
        infos->rights[8] = {false, false};
        apply(path, 8);
    }
    for (const std::string& path : {outside, outside + "/inner", dir.path()}) {
        EXPECT_FALSE(protected_folder(path)) << path;
        // The checks use the real paths behind the link, since that is where a followed link would
        // have left its mark.
        EXPECT_TRUE(list_of(path).empty()) << path;
        EXPECT_EQ(path == dir.path() ? task_mode : 0755u, mode_of(path)) << path;
    }
    EXPECT_NE(std::string::npos, log.text().find("[FSR] fona=\"" + root +
                                                 "/link/inner\" Droits refuses hors "
                                                 "d'un dossier de synchronisation"));
    // Strictly inside and without a link, the same call protects.
    brinx::ntfs::set_fs_rights(root, false, false, false, false);
    EXPECT_TRUE(protected_folder(root));
}

TEST_F(AclFolderRights, NoWriteRightGivesTheWholeEntryAndWriteRightTakesItOff)
{
    // The pair holds can_write and can_delete. Deleting is allowed here, yet the full entry is
    // expected: the write right alone decides.
    infos->rights[7] = {false, true};
    gfstest::LogCapture log;
    apply(root, 7);
    EXPECT_EQ(std::vector<acl_ace>{acltest::everyone_deny(folder_perms)}, list_of(root));
    // 0755 without its three write bits.
    EXPECT_EQ(0555u, mode_of(root));
    // Starting from true shows that get_fs_rights really writes its three results.
    bool w = true, m = true, d = true;
    brinx::ntfs::get_fs_rights(root, w, m, d);
    EXPECT_FALSE(w || m || d);
    // Adding a sub-folder is not part of the entry (the mode bits of Linux
    // still refuse it to anybody but root).
    EXPECT_EQ(0u, list_of(root).at(0).perms & ACL_ADD_SUBDIRECTORY);
    EXPECT_EQ(0, mkdir((root + "/sub").c_str(), 0755));

    // The opposite pair: writing allowed and deleting not. The entry goes away entirely and the
    // mode returns to 0755, so a refused delete on its own does not protect a folder.
    infos->rights[7] = {true, false};
    apply(root, 7);
    EXPECT_TRUE(list_of(root).empty());
    EXPECT_EQ(0755u, mode_of(root));
    // One question per apply, each with depth 1.
    EXPECT_EQ((std::vector<long long>{7, 7}), infos->asked);
    EXPECT_EQ((std::vector<int>{1, 1}), infos->depths);
    EXPECT_EQ((std::list<std::string>{"can_write", "can_delete"}), infos->asked_fields);
    const std::string text = log.text();
    EXPECT_NE(std::string::npos,
              text.find("[FSR] fona=\"" + root +
                        "\" Les droits de l'objet ont \xC3\xA9t\xC3\xA9 synchronis\xC3\xA9s... "
                        "add=false delete=true"));
    EXPECT_NE(std::string::npos, text.find("add=true delete=false"));
}

TEST_F(AclFolderRights, ReadDataInTheDenyEntryKeepsRightsAndAddingMergesIntoIt)
{
    // An entry that denies reading data as well is not taken for protection, so all three rights
    // read as present.
    ASSERT_TRUE(xattr_acl_store().write_acl(root, {acltest::everyone_deny(ACL_READ_DATA | ACL_WRITE_DATA)}));
    bool w = false, m = false, d = false;
    brinx::ntfs::get_fs_rights(root, w, m, d);
    EXPECT_TRUE(w && m && d);
    brinx::ntfs::set_fs_rights(root, false, false, false, false);
    // Protecting the folder adds the missing rights to the entry that is there: one entry with all
    // of them, not a second one beside it.
    EXPECT_EQ(std::vector<acl_ace>{acltest::everyone_deny(ACL_READ_DATA | folder_perms)}, list_of(root));
}

TEST_F(AclFolderRights, MissingFolderOrMissingAnswerChangesNothing)
{
    gfstest::LogCapture log;
    apply(dir.child("missing"), 5);
    // A missing folder is noticed first, before the platform is asked.
    EXPECT_TRUE(infos->asked.empty());
    const std::string kept = protect("kept");
    // Starts from a protected folder, so that an unknown id treated as "all rights" would show as
    // lifted protection.
    apply(kept, 404); // not known to the platform
    EXPECT_TRUE(protected_folder(kept));
    const std::string text = log.text();
    EXPECT_NE(std::string::npos, text.find("[FSR] apply_distant_rights : Le dossier n'existe pas fona=\"" +
                                           dir.child("missing") + "\""));
    EXPECT_NE(std::string::npos,
              text.find("[FSR] itna=\"" + kept + "\" Exception lors de la synchronisation"));
}

TEST_F(AclFolderRights, CleaningSkipsHiddenFoldersAndLinks)
{
    ruvedtest::TempDir elsewhere;
    const std::string outside = elsewhere.child("o");
    ASSERT_EQ(0, mkdir(outside.c_str(), 0755));
    {
        // outside is not in this test's task folder, so protecting it needs a second task,
        // declared only for this block. The protection itself stays on disk afterwards.
        const ruvedtest::ProtectedTaskFolder other(elsewhere.path(), 2); // another task's folder
        brinx::ntfs::set_fs_rights(outside, false, false, false, false);
    }
    brinx::ntfs::set_fs_rights(root, false, false, false, false);
    const std::string a = protect("t/a");
    const std::string b = protect("t/a/b");
    const std::string hidden = protect("t/.hidden");
    const std::string below_hidden = protect("t/.hidden/c");
    // Gives the cleaning a way out of the tree: if it followed the link, outside would lose its
    // protection.
    ASSERT_EQ(0, symlink(outside.c_str(), (root + "/link").c_str()));
    gfstest::LogCapture log;

    brinx::ntfs::clean_folders_rights(root);

    for (const auto& path : {root, a, b})
        EXPECT_FALSE(protected_folder(path)) << path;
    // The folder below the hidden one stays protected too, so a hidden folder ends the descent and
    // is not merely left out itself.
    for (const auto& path : {hidden, below_hidden, outside})
        EXPECT_TRUE(protected_folder(path)) << path;
    const std::string text = log.text();
    EXPECT_NE(std::string::npos, text.find("[FSR] fona=\"" + root + "\" Nettoyage des droits\n"));
    EXPECT_NE(std::string::npos, text.find("[FSR] fona=\"" + root + "\" Nettoyage des droits termine"));
}

TEST_F(AclFolderRights, RepairOutsideEveryTaskChangesNothing)
{
    const std::string kept = protect("kept");
    lookups->tasks = {1, 2};
    // Neither base holds the folder, so no task matches: the id lookup is made with task -1, finds
    // nothing, and no rights are asked for.
    lookups->bases = {{1, dir.child("one")}, {2, dir.child("two")}};
    gfstest::LogCapture log;
    brinx::ntfs::solve_womodo(kept);
    EXPECT_TRUE(protected_folder(kept));
    EXPECT_TRUE(infos->asked.empty());
    EXPECT_EQ(std::vector<std::string>{"unsafe_get_path_id -1 " + kept + " folders remote"}, lookups->calls);
    const std::string text = log.text();
    EXPECT_NE(std::string::npos, text.find("[FSR] Resolution des problemes de W0M0D0"));
    EXPECT_NE(std::string::npos, text.find("[FSR] Le dossier n'a pas pu etre associ a une tache de synchro"));
}

TEST_F(AclFolderRights, RepairClimbsToTheTaskRootWithThePlatformsRights)
{
    const std::string a = protect("t/a");
    const std::string b = protect("t/a/b");
    brinx::ntfs::set_fs_rights(root, false, false, false, false);
    lookups->tasks = {4, 9};
    // Only the base of task 9 holds the folder, so the lookups below must carry 9, not 4.
    lookups->bases = {{4, dir.child("other")}, {9, root}};
    lookups->ids = {{b, 30}};
    lookups->parents = {{30, 20}, {20, 10}};
    // The climb goes from 30 to 20 to 10 and applies each folder's own rights: b and the root are
    // lifted, while a, without the write right, stays protected between them.
    infos->rights = {{30, {true, true}}, {20, {false, true}}, {10, {true, true}}};

    brinx::ntfs::solve_womodo(b);

    EXPECT_EQ((std::vector<long long>{30, 20, 10}), infos->asked);
    EXPECT_FALSE(protected_folder(b));
    EXPECT_TRUE(protected_folder(a));
    EXPECT_FALSE(protected_folder(root));
    EXPECT_EQ("unsafe_get_path_id 9 " + b + " folders remote", lookups->calls.at(0));
    EXPECT_EQ("unsafe_get_folder_parent_folder 9 30 remote", lookups->calls.at(1));
}

TEST_F(AclFolderRights, ResetVisitsTheTreeBreadthFirst)
{
    const std::string a = folder("t/a");
    const std::string b = folder("t/b");
    const std::string c = folder("t/a/c");
    // c lies inside a and has the highest number, so a depth-first walk would ask for 4 before 3.
    // The expected order 1, 2, 3, 4 finishes a level before going deeper.
    lookups->ids = {{root, 1}, {a, 2}, {b, 3}, {c, 4}};
    infos->rights = {{1, {true, true}}, {2, {false, false}}, {3, {true, true}}, {4, {false, true}}};
    brinx::ntfs::reset_folders_rights(root, 6);
    EXPECT_EQ((std::vector<long long>{1, 2, 3, 4}), infos->asked);
    EXPECT_EQ("get_path_id 6 " + root + " folders remote", lookups->calls.at(0));
    EXPECT_TRUE(protected_folder(a));
    EXPECT_TRUE(protected_folder(c));
    EXPECT_FALSE(protected_folder(b));
    EXPECT_FALSE(protected_folder(root));
}

TEST_F(AclFolderRights, ScopeLiftsOnlyAProtectedFolderAndLeavesADeletedOne)
{
    const std::string open = folder("open");
    const std::string locked = protect("locked");
    auto counter = std::make_shared<acltest::counting_store>(std::make_shared<xattr_acl_store>());
    // Installed after the folders are prepared, so the writes of protect are not counted. The
    // counter passes the work on to the real store.
    const acltest::scoped_store installed(counter);
    {
        const brinx::ntfs::tmp_rights_change scope(open, true, true, true);
    }
    // The folder is already writable, so the scope has nothing to lift and nothing to put back.
    EXPECT_EQ(0, counter->writes.load());
    {
        const brinx::ntfs::tmp_rights_change scope(locked, true, true, true);
        EXPECT_FALSE(protected_folder(locked));
        EXPECT_EQ(0755u, mode_of(locked));
    }
    EXPECT_TRUE(protected_folder(locked));
    EXPECT_EQ(0555u, mode_of(locked));
    // One write to lift the protection and one to restore it.
    EXPECT_EQ(2, counter->writes.load());
    {
        const brinx::ntfs::tmp_rights_change scope(locked, true, true, true);
        // The folder goes away while it is lifted. Only the lifting write is added, making 3,
        // since the end of the scope finds nothing to restore.
        ASSERT_EQ(0, rmdir(locked.c_str()));
    }
    EXPECT_EQ(3, counter->writes.load());
    ruvedtest::write_file(dir.child("file"), "x");
    {
        const brinx::ntfs::tmp_rights_change on_file(dir.child("file"), true, true, true);
        const brinx::ntfs::tmp_rights_change on_missing(dir.child("missing"), true, true, true);
    }
    // A plain file and a missing path are left alone, at the start of the scope and at its end.
    EXPECT_EQ(3, counter->writes.load());
    const std::string off = protect("off");
    // protect has just written through the counter, so the count is taken again before the server
    // rights are turned off. After that a scope does not lift the folder.
    const int before = counter->writes.load();
    brinx::ntfs::set_server_rights(brinx::ntfs::server_rights::off);
    {
        const brinx::ntfs::tmp_rights_change scope(off, true, true, true);
    }
    EXPECT_EQ(before, counter->writes.load());
    EXPECT_TRUE(protected_folder(off));
}

// One-shot signal between two threads.
class latch
{
public:
    // The flag stays set, so a thread that starts waiting after the call still gets through.
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Testing the flag guards against spurious wake-ups. After 30 seconds the wait gives up
        // and returns false, so a broken scope fails the test instead of hanging it.
        return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Makes two scopes overlap in a fixed order: the first opens, the second joins, the first writes
// and ends, and only then does the second look and write. Restoring the protection as soon as one
// scope ends would be caught in the second thread.
TEST_F(AclFolderRights, TwoThreadsWritingInOneProtectedFolderBothSucceed)
{
    const std::string shared = protect("shared");
    latch first_in, second_in, first_out;
    bool first_saw_lift = false, second_saw_lift = false, first_wrote = false, second_wrote = false;
    bool waits_ok = true;
    std::thread first([&] {
        const brinx::ntfs::tmp_rights_change scope(shared, true, true, true);
        first_in.open();
        waits_ok &= second_in.wait();
        // Both signs must agree: no deny entry, and the owner's write bit 0200 set.
        first_saw_lift = !protected_folder(shared) && (mode_of(shared) & 0200) != 0;
        ruvedtest::write_file(shared + "/first.txt", "1");
        first_wrote = true;
    });
    // The second scope outlives the first: the folder must stay lifted.
    std::thread second([&] {
        waits_ok &= first_in.wait();
        const brinx::ntfs::tmp_rights_change scope(shared, true, true, true);
        second_in.open();
        waits_ok &= first_out.wait();
        second_saw_lift = !protected_folder(shared) && (mode_of(shared) & 0200) != 0;
        ruvedtest::write_file(shared + "/second.txt", "2");
        second_wrote = true;
    });
    first.join();
    // Opened only after the join, which guarantees that the first scope has been destroyed before
    // the second thread checks the folder.
    first_out.open();
    second.join();
    EXPECT_TRUE(waits_ok);
    EXPECT_TRUE(first_saw_lift);
    EXPECT_TRUE(second_saw_lift);
    EXPECT_TRUE(first_wrote && second_wrote);
    EXPECT_EQ("1", ruvedtest::read_file(shared + "/first.txt"));
    EXPECT_EQ("2", ruvedtest::read_file(shared + "/second.txt"));
    // With both scopes gone, the folder has its protection back.
    EXPECT_TRUE(protected_folder(shared));
    EXPECT_EQ(0555u, mode_of(shared));
}

// The same overlap without a fixed order: two threads open and close 200 scopes each, so starts
// and ends meet in many ways.
TEST_F(AclFolderRights, ManyOverlappingScopesEndProtected)
{
    const std::string shared = protect("busy");
    std::atomic<int> refused{0};
    auto work = [&](const std::string& name) {
        for (int i = 0; i < 200; ++i) {
            const brinx::ntfs::tmp_rights_change scope(shared, true, true, true);
            // Looked at while this thread holds a scope, so it must not see protection, even if
            // the other thread is closing its own at that moment.
            if (protected_folder(shared))
                ++refused;
            ruvedtest::write_file(shared + "/" + name, std::to_string(i));
        }
    };
    // Each thread writes a file of its own, so they compete only for the folder's rights.
    std::thread first(work, "a.txt"), second(work, "b.txt");
    first.join();
    second.join();
    EXPECT_EQ(0, refused.load());
    EXPECT_TRUE(protected_folder(shared));
    EXPECT_EQ(0555u, mode_of(shared));
}

} // namespace

} // namespace RUVED_UNITY_ID
