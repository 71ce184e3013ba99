/*
 * Runs the lock table against real files in a temporary task folder and checks both what it
 * remembers and what it leaves on disk: the access list, the immutable flag and the mode bits. The
 * fixture takes the shared instance, turns the read lock on and registers the folder as a task
 * folder; teardown disposes of the instance and clears the scope. The tests lock, move or clear
 * through that instance, then look at the disk with small helpers that do not consult its records.
 * A lock of one's own stays a mere record, while somebody else's also changes the file.
 */
#include "model/brindlecovelocks.h"

#include "MiscClasses/macoswrapper.h"
#include "MiscClasses/protection_scope.h"
#include "model/LockType.h"
#include "tests/MiscClasses/gfs_test_support.h"
#include "tests/model/acl_test_support.h"
#include "tests/support/file_mode.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace RUVED_UNITY_ID {

using namespace platform;
using ruvedtest::mode_of;

namespace {

// What a write lock denies to everyone. With the read lock on, ACL_READ_DATA is denied too, hence
// the `ACL_READ_DATA | lock_perms` in the expectations.
constexpr acl_perm_t lock_perms = ACL_WRITE_DATA | ACL_DELETE;

// Reads through a store of its own instead of asking the lock object, so the result shows what is
// on the disk.
std::vector<acl_ace> list_of(const std::string& path)
{
    std::vector<acl_ace> entries;
    xattr_acl_store().read_acl(path, entries);
    return entries;
}

bool immutable(const std::string& path)
{
    bool set = false;
    EXPECT_TRUE(macoswrapper::has_immutable_flag(path, set)) << path;
    return set;
}

// The mode is the one the file must have got back, since lifting a protection restores the bits as
// well as removing the entry and the flag. The list has to be wholly empty, so this does not suit
// a file that carries an entry of its own.
void expect_unprotected(const std::string& path, mode_t mode)
{
    EXPECT_TRUE(list_of(path).empty()) << path;
    EXPECT_FALSE(immutable(path)) << path;
    EXPECT_EQ(mode, mode_of(path)) << path;
}

class BrindlecoveLocks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        locks = brindlecovelocks::get_instance();
        locks->set_lock_type(true);
        root = dir.child("t");
        ASSERT_EQ(0, mkdir(root.c_str(), 0755));
        // Protection is laid only inside a registered task folder. Without this call the locks
        // would still be recorded, but the files would stay as they are.
        protection_scope::add_task_folder(1, root);
    }
    void TearDown() override
    {
        brindlecovelocks::dispose();
        protection_scope::clear();
    }

    std::string file(const std::string& relative)
    {
        const std::string path = root + "/" + relative;
        ruvedtest::write_file(path, "content");
        // Sets the mode explicitly so that the exact comparisons with 0644 do not depend on the
        // umask.
        EXPECT_EQ(0, chmod(path.c_str(), 0644));
        return path;
    }

    ruvedtest::TempDir dir;
    std::string root;
    brindlecovelocks* locks = nullptr;
};

// With nothing laid on the disk, temporary_unlock has nothing to lift and returns false. The owner
// argument keeps its old text for a lock of one's own, and the second unlock fails because the
// first removed the record.
TEST_F(BrindlecoveLocks, OwnLockIsOnlyRecorded)
{
    const std::string f = file("mine.txt");
    EXPECT_TRUE(locks->lock(f, true, "", false));
    std::string owner = "unchanged";
    EXPECT_EQ(LockType::LockedByMe, locks->get_lock_info(f, owner));
    EXPECT_EQ("unchanged", owner);
    expect_unprotected(f, 0644);
    EXPECT_FALSE(locks->temporary_unlock(f, true));
    EXPECT_TRUE(locks->unlock(f));
    EXPECT_FALSE(locks->unlock(f));
    EXPECT_EQ(LockType::NoLock, locks->get_lock_info(f));
    expect_unprotected(f, 0644);
}

TEST_F(BrindlecoveLocks, LockOfSomebodyElseProtectsTheFileAndTheFirstLockStays)
{
    const std::string f = file("theirs.txt");
    const std::string other = file("other.txt");
    ASSERT_TRUE(
        xattr_acl_store().write_acl(f, {acltest::ace(ACL_EXTENDED_ALLOW, false, "root", ACL_READ_DATA)}));
    // The first lock wins: neither a lock of one's own nor one for Bob replaces Alice's, and both
    // attempts return false.
    EXPECT_TRUE(locks->lock(f, false, "Alice", false));
    EXPECT_FALSE(locks->lock(f, true, "", false));
    EXPECT_FALSE(locks->lock(f, false, "Bob", false));
    std::string owner;
    EXPECT_EQ(LockType::LockedBySomeoneElse, locks->get_lock_info(f, owner));
    EXPECT_EQ("Alice", owner);
    // Read lock on: the head entry denies reading too, the w and r bits go.
    const auto entries = list_of(f);
    // The deny entry goes in front of the entry that was already there, because the first matching
    // entry decides. The size is asserted first since entries[0] is read next.
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(acltest::everyone_deny(ACL_READ_DATA | lock_perms), entries[0]);
    EXPECT_TRUE(immutable(f));
    EXPECT_EQ(0000u, mode_of(f));

    // The setting applies to locks made from now on, and f keeps its read lock. A write lock
    // clears only the w bits, so 0644 becomes 0444 instead of 0000.
    locks->set_lock_type(false);
    EXPECT_TRUE(locks->lock(other, false, "Alice", false));
    EXPECT_EQ(std::vector<acl_ace>{acltest::everyone_deny(lock_perms)}, list_of(other));
    EXPECT_EQ(0444u, mode_of(other));

    // Both forms come off, whatever the setting now.
    EXPECT_TRUE(locks->unlock(f));
    // Only the deny entry is taken out; the entry that was there before the lock survives.
    EXPECT_EQ(std::vector<acl_ace>{acltest::ace(ACL_EXTENDED_ALLOW, false, "root", ACL_READ_DATA)},
              list_of(f));
    EXPECT_FALSE(immutable(f));
    EXPECT_EQ(0644u, mode_of(f));
}

// The first lookup spells the accented letter as a plain e plus a combining accent, the lock as
// one composed character; both must reach the same record. The capital spelling is a different
// file.
TEST_F(BrindlecoveLocks, LookUpIsNormalisedButCaseSensitive)
{
    const std::string composed = file("caf\xC3\xA9.txt");
    EXPECT_TRUE(locks->lock(composed, true, "", false));
    EXPECT_EQ(LockType::LockedByMe, locks->get_lock_info(root + "/cafe\xCC\x81.txt"));
    EXPECT_EQ(LockType::NoLock, locks->get_lock_info(root + "/CAF\xC3\x89.txt"));
}

TEST_F(BrindlecoveLocks, UnlockClearsAnImmutableFlagSetBeforeTheLock)
{
    const std::string f = file("flagged.txt");
    ASSERT_TRUE(macoswrapper::set_immutable_flag(f, true));
    // Setting the flag also clears the w bits, so the file is already at 0444 when it is locked.
    // Unlocking must still end at 0644, not at the mode found at lock time.
    EXPECT_EQ(0444u, mode_of(f));
    EXPECT_TRUE(locks->lock(f, false, "Alice", false));
    EXPECT_TRUE(locks->unlock(f));
    expect_unprotected(f, 0644);
}

// Passing true lifts the protection and false lays it again; the record stays throughout, so
// get_lock_info still reports the lock in between. A path with no record returns false.
TEST_F(BrindlecoveLocks, TemporaryUnlockLiftsAndPutsBackKeepingTheRecord)
{
    const std::string f = file("dl.txt");
    ASSERT_TRUE(locks->lock(f, false, "Alice", false));
    EXPECT_TRUE(locks->temporary_unlock(f, true));
    expect_unprotected(f, 0644);
    EXPECT_EQ(LockType::LockedBySomeoneElse, locks->get_lock_info(f));
    EXPECT_TRUE(locks->temporary_unlock(f, false));
    EXPECT_TRUE(immutable(f));
    EXPECT_EQ(0000u, mode_of(f));
    EXPECT_FALSE(locks->temporary_unlock(root + "/unknown.txt", true));
}

TEST_F(BrindlecoveLocks, FolderMoveReKeysOnlyTheMovedFolder)
{
    ASSERT_EQ(0, mkdir((root + "/a").c_str(), 0755));
    ASSERT_EQ(0, mkdir((root + "/a/x").c_str(), 0755));
    // The name "ab" begins with "a", so a bare prefix comparison would wrongly take this folder
    // along with "a".
    ASSERT_EQ(0, mkdir((root + "/ab").c_str(), 0755));
    const std::string moved = file("a/x/f.txt");
    const std::string neighbour = file("ab/f.txt");
    ASSERT_TRUE(locks->lock(moved, false, "Alice", false));
    ASSERT_TRUE(locks->lock(neighbour, false, "Bob", false));

    // The order matters: lift the protection, rename on disk, re-key the records, then lay the
    // protection again.
    locks->temporary_unlock_folder(root + "/a", true);
    expect_unprotected(moved, 0644);
    EXPECT_TRUE(immutable(neighbour));
    ASSERT_EQ(0, std::rename((root + "/a").c_str(), (root + "/b").c_str()));
    locks->move_locks_in_folder(root + "/a", root + "/b");
    // This still names the old folder, although the record now sits under "b"; the moved file is
    // expected to be protected all the same.
    locks->temporary_unlock_folder(root + "/a", false);

    const std::string target = root + "/b/x/f.txt";
    std::string owner;
    EXPECT_EQ(LockType::LockedBySomeoneElse, locks->get_lock_info(target, owner));
    EXPECT_EQ("Alice", owner);
    EXPECT_EQ(LockType::NoLock, locks->get_lock_info(moved));
    EXPECT_TRUE(immutable(target));
    EXPECT_EQ(acltest::everyone_deny(ACL_READ_DATA | lock_perms), list_of(target).at(0));
    EXPECT_EQ(LockType::LockedBySomeoneElse, locks->get_lock_info(neighbour, owner));
    EXPECT_EQ("Bob", owner);
    EXPECT_TRUE(immutable(neighbour));
    // One entry means the neighbour's protection was not laid a second time.
    EXPECT_EQ(1u, list_of(neighbour).size());
}

TEST_F(BrindlecoveLocks, UnlockAllFilesInFolderForgetsTheFolderItselfAndUnlockAllTheRest)
{
    ASSERT_EQ(0, mkdir((root + "/d").c_str(), 0755));
    const std::string inside = file("d/in.txt");
    const std::string outside = file("out.txt");
    // The folder has a record of its own, which must go together with the records below it.
    ASSERT_TRUE(locks->lock(root + "/d", true, "", false));
    ASSERT_TRUE(locks->lock(inside, false, "Alice", false));
    ASSERT_TRUE(locks->lock(outside, false, "Alice", false));
    locks->unlock_all_files_in_folder(root + "/d");
    EXPECT_EQ(LockType::NoLock, locks->get_lock_info(root + "/d"));
    EXPECT_EQ(LockType::NoLock, locks->get_lock_info(inside));
    expect_unprotected(inside, 0644);
    EXPECT_EQ(LockType::LockedBySomeoneElse, locks->get_lock_info(outside));

    locks->unlock_all();
    EXPECT_EQ(LockType::NoLock, locks->get_lock_info(outside));
    expect_unprotected(outside, 0644);
}

TEST_F(BrindlecoveLocks, LinkToAFileOutsideIsNeverChanged)
{
    ruvedtest::TempDir elsewhere;
    const std::string target = elsewhere.child("target.txt");
    ruvedtest::write_file(target, "theirs");
    ASSERT_EQ(0, chmod(target.c_str(), 0640));
    // The target carries a protection of its own, made by somebody else.
    ASSERT_TRUE(xattr_acl_store().write_acl(target, {acltest::everyone_deny(lock_perms)}));
    // The flag takes the w bits off the target, so 0640 becomes 0440, the mode expected at the
    // end.
    ASSERT_TRUE(macoswrapper::set_immutable_flag(target, true));
    const std::string link = root + "/link.txt";
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));

    // The link gets a record although its target must not change. The target's deny entry is the
    // same as one a write lock would lay, so any clearing step that followed the link would strip
    // it.
    locks->lock(link, false, "Alice", false);
    EXPECT_EQ(LockType::LockedBySomeoneElse, locks->get_lock_info(link));
    locks->clear_fs_locks(root);
    locks->clear_fs_lock(link);
    locks->unlock_all();

    EXPECT_EQ(std::vector<acl_ace>{acltest::everyone_deny(lock_perms)}, list_of(target));
    EXPECT_TRUE(immutable(target));
    EXPECT_EQ(0440u, mode_of(target));
}

// Every protection step stays strictly inside a task folder and never goes
// through a link: a linked folder, the task folder itself, a path outside.
TEST_F(BrindlecoveLocks, NothingOutsideTheTaskFolderIsEverProtected)
{
    ruvedtest::TempDir elsewhere;
    const std::string target = elsewhere.child("f.txt");
    ruvedtest::write_file(target, "theirs");
    ASSERT_EQ(0, chmod(target.c_str(), 0644));
    ASSERT_EQ(0, symlink(elsewhere.path().c_str(), (root + "/linked").c_str()));
    ASSERT_EQ(0, chmod(root.c_str(), 0755));
    const std::string inside = file("in.txt");
    const std::string beside = dir.child("beside.txt");
    ruvedtest::write_file(beside, "beside");
    ASSERT_EQ(0, chmod(beside.c_str(), 0644));

    // The five paths are a file behind a linked folder, the same file spelled with dot segments,
    // the task folder itself, a sibling reached by "..", and a plain outside path. With false as
    // last argument the lock succeeds as a record alone, but temporary_unlock cannot lay a
    // protection and returns false.
    for (const std::string& path : {root + "/linked/f.txt", root + "/./linked/../linked/f.txt", root,
                                    root + "/../beside.txt", target}) {
        EXPECT_TRUE(locks->lock(path, false, "Alice", false)) << path;
        EXPECT_FALSE(locks->temporary_unlock(path, false)) << path;
    }
    locks->move_locks_in_folder(root + "/linked", root + "/linked");
    locks->unlock_all();
    // unlock_all has just emptied the records, so this false does not come from an earlier lock on
    // the path. With true as last argument, a lock that cannot protect the file fails.
    EXPECT_FALSE(locks->lock(root + "/linked/f.txt", false, "Alice", true));

    expect_unprotected(target, 0644);
    expect_unprotected(beside, 0644);
    EXPECT_EQ(0755u, mode_of(root));
    EXPECT_TRUE(list_of(root).empty());
    // The same file through its own path is protected as before.
    ASSERT_TRUE(locks->lock(inside, false, "Alice", true));
    EXPECT_EQ(0u, mode_of(inside) & 0222);
}

// Covers both ways in: a direct path through the link, and the walk of the whole task folder that
// meets the link.
TEST_F(BrindlecoveLocks, ClearingThroughALinkedFolderLeavesTheOutsideFileAlone)
{
    ruvedtest::TempDir elsewhere;
    const std::string target = elsewhere.child("f.txt");
    ruvedtest::write_file(target, "theirs");
    ASSERT_TRUE(xattr_acl_store().write_acl(target, {acltest::everyone_deny(lock_perms)}));
    ASSERT_EQ(0, symlink(elsewhere.path().c_str(), (root + "/linked").c_str()));

    locks->clear_fs_lock(root + "/linked/f.txt");
    locks->clear_fs_locks(root);

    EXPECT_EQ(std::vector<acl_ace>{acltest::everyone_deny(lock_perms)}, list_of(target));
}

// The protections are written straight to the disk with no lock recorded, so clearing has to work
// from what it finds on the files.
TEST_F(BrindlecoveLocks, ClearingAFolderTreeRemovesProtectionsOfEarlierRuns)
{
    ASSERT_EQ(0, mkdir((root + "/sub").c_str(), 0755));
    const std::string read_locked = file("sub/r.txt");
    const std::string write_locked = file("w.txt");
    const std::string plain = file("plain.txt");
    ASSERT_TRUE(
        xattr_acl_store().write_acl(read_locked, {acltest::everyone_deny(ACL_READ_DATA | lock_perms)}));
    ASSERT_TRUE(macoswrapper::set_immutable_flag(read_locked, true));
    ASSERT_TRUE(xattr_acl_store().write_acl(write_locked, {acltest::everyone_deny(lock_perms)}));
    ASSERT_TRUE(macoswrapper::set_immutable_flag(write_locked, true));
    gfstest::LogCapture log;

    locks->clear_fs_locks(root);
    locks->clear_fs_locks(dir.child("missing"));

    expect_unprotected(read_locked, 0644);
    expect_unprotected(write_locked, 0644);
    expect_unprotected(plain, 0644);
    const std::string text = log.text();
    EXPECT_NE(
        std::string::npos,
        text.find("Nettoyage des ACL et verrous MacOS pour le r\xC3\xA9pertoire local \"" + root + "\" ("));
    // Two folders were cleared but one line is expected: the missing folder logs nothing.
    EXPECT_EQ(1u, gfstest::count(text, "Nettoyage des ACL"));
}

} // namespace

} // namespace RUVED_UNITY_ID
