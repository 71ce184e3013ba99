// What an ordinary user meets: the protections refuse writes to anybody but
// root. The writing steps run as user 65534 through setpriv.

#include "MiscClasses/protection_scope.h"
#include "model/acl_folder_rights.h"
#include "model/brindlecovelocks.h"
#include "tests/model/acl_test_support.h"
#include "tests/support/file_mode.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace RUVED_UNITY_ID {

using acltest::run_unprivileged;

namespace {

// $1 is the path handed to run_unprivileged. A successful append adds exactly one x to the file,
// so its length counts the writes that went through.
const char* const append = "printf x >> \"$1\"";
const char* const create = ": > \"$1\"";

class Unprivileged : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip ends SetUp and the test body is not run, but TearDown still is, so TearDown has
        // to cope with nothing having been installed.
        if (!ruvedtest::can_run_unprivileged())
            GTEST_SKIP() << "needs root and setpriv";
        // The unprivileged user must reach the temporary folder.
        ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
        protection_scope::add_task_folder(1, dir.path());
        brinx::ntfs::rights_backend_slot().install(std::make_shared<brinx::ntfs::acl_rights>());
        brinx::ntfs::set_server_rights(brinx::ntfs::server_rights::unknown);
    }
    void TearDown() override
    {
        brindlecovelocks::dispose();
        protection_scope::clear();
        brinx::ntfs::rights_backend_slot().install(nullptr);
    }
    // Makes an item that belongs to user 65534 and is writable for its owner, so a later refusal
    // comes from the protection and not from the plain mode.
    std::string owned(const std::string& name, bool folder)
    {
        const std::string path = dir.child(name);
        if (folder)
            EXPECT_EQ(0, mkdir(path.c_str(), 0755));
        else
            ruvedtest::write_file(path, "");
        // mkdir and file creation are subject to the umask; chmod sets the exact mode the tests
        // compare with at the end.
        EXPECT_EQ(0, chmod(path.c_str(), folder ? 0755 : 0644));
        EXPECT_EQ(0, chown(path.c_str(), 65534, 65534));
        return path;
    }

    ruvedtest::TempDir dir;
};

TEST_F(Unprivileged, LockedFileRefusesWritesUntilUnlocked)
{
    const std::string file = owned("locked.txt", false);
    // Shows that the user can write before the lock, otherwise the refusal below would prove
    // nothing.
    ASSERT_EQ(0, run_unprivileged(append, {file}));
    brindlecovelocks* locks = brindlecovelocks::get_instance();
    locks->set_lock_type(false);
    ASSERT_TRUE(locks->lock(file, false, "Alice", false));
    EXPECT_NE(0, run_unprivileged(append, {file}));
    EXPECT_EQ(0, run_unprivileged("cat \"$1\" > /dev/null", {file})); // write lock only
    locks->set_lock_type(true);
    ASSERT_TRUE(locks->temporary_unlock(file, false)); // re-applied with the read lock
    EXPECT_NE(0, run_unprivileged("cat \"$1\" > /dev/null", {file}));
    ASSERT_TRUE(locks->unlock(file));
    EXPECT_EQ(0, run_unprivileged(append, {file}));
    // One x from before the lock and one from after the unlock; the refused append left none.
    EXPECT_EQ("xx", ruvedtest::read_file(file));
    EXPECT_EQ(0644u, ruvedtest::mode_of(file));
}

TEST_F(Unprivileged, ProtectedFolderRefusesNewFilesOutsideTheClientsScope)
{
    const std::string folder = owned("folder", true);
    ASSERT_EQ(0, run_unprivileged(create, {folder + "/before"}));
    brinx::ntfs::set_fs_rights(folder, false, false, false, false);
    EXPECT_NE(0, run_unprivileged(create, {folder + "/refused"}));
    // Deleting a file needs write permission on its folder, so the protection covers removal as
    // well as creation.
    EXPECT_NE(0, run_unprivileged("rm -f \"$1\"", {folder + "/before"}));
    {
        // The rights last as long as this object: the end of its block puts the refusal back,
        // which the check with /after relies on.
        const brinx::ntfs::tmp_rights_change scope(folder, true, true, true);
        EXPECT_EQ(0, run_unprivileged(create, {folder + "/inside"}));
    }
    EXPECT_NE(0, run_unprivileged(create, {folder + "/after"}));
    remove_rights(folder);
    EXPECT_EQ(0, run_unprivileged(create, {folder + "/unprotected"}));
    EXPECT_EQ(0755u, ruvedtest::mode_of(folder));
    EXPECT_NE(0, access((folder + "/refused").c_str(), F_OK));
    EXPECT_EQ(0, access((folder + "/before").c_str(), F_OK));
}

} // namespace

} // namespace RUVED_UNITY_ID
