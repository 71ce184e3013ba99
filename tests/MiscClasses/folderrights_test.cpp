/*
 * Checks that folder rights are lifted for the length of a scope and then put back, using the mode
 * bits of real folders. tmp_rights_change makes a folder writable when constructed and restores
 * the mode when destroyed, and overlapping scopes on one folder share a single lift. The server
 * setting and the installed backend are not owned by the test objects, so a test that changes one
 * sets it again before it ends. Folders must lie inside a declared task folder, which is why each
 * test creates a ProtectedTaskFolder first.
 */
#include "MiscClasses/folderrights.h"

#include "tests/MiscClasses/gfs_test_support.h"
#include "tests/support/file_mode.h"
#include "tests/support/protection_folder.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

namespace RUVED_UNITY_ID {

using ruvedtest::mode_of;
using ruvedtest::TempDir;

namespace {

// Only reading the rights is replaced, so the failure comes from the reading step; the other
// operations are inherited.
class ThrowingRights : public brinx::ntfs::mode_bits_rights
{
public:
    void get_fs_rights(const std::string& path, bool&, bool&, bool&) override
    {
        throw brinx::ntfs::rights_change_exception(path);
    }
};

} // namespace

TEST(FolderRights, LiftRestoresTheExactMode)
{
    TempDir dir;
    const ruvedtest::ProtectedTaskFolder task(dir.path());
    const std::string folder = dir.child("p");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0555));
    // mkdir() reduces its mode by the umask, so chmod() is needed to get the exact value compared
    // later.
    ASSERT_EQ(0, chmod(folder.c_str(), 0555));
    {
        const brinx::ntfs::tmp_rights_change lift(folder, true, true, true);
        // Only the owner's write bit is added, 0555 becoming 0755; group and others gain nothing.
        EXPECT_EQ(0755u, mode_of(folder));
    }
    EXPECT_EQ(0555u, mode_of(folder));
    // Already writable: nothing to change, nothing to restore.
    ASSERT_EQ(0, chmod(folder.c_str(), 0750));
    {
        const brinx::ntfs::tmp_rights_change lift(folder, true, true, true);
        EXPECT_EQ(0750u, mode_of(folder));
    }
    EXPECT_EQ(0750u, mode_of(folder));
}

TEST(FolderRights, NothingWhenRightsAreOffOrPathIsNoFolder)
{
    TempDir dir;
    const ruvedtest::ProtectedTaskFolder task(dir.path());
    const std::string folder = dir.child("p");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0555));
    ASSERT_EQ(0, chmod(folder.c_str(), 0555));
    brinx::ntfs::set_server_rights(brinx::ntfs::server_rights::off);
    {
        const brinx::ntfs::tmp_rights_change lift(folder, true, true, true);
        EXPECT_EQ(0555u, mode_of(folder));
    }
    EXPECT_FALSE(brinx::ntfs::rights_feature_on());
    // Put back on here because the setting would otherwise stay off for the tests that follow.
    brinx::ntfs::set_server_rights(brinx::ntfs::server_rights::on);
    EXPECT_TRUE(brinx::ntfs::rights_feature_on());
    ruvedtest::write_file(dir.child("f"), "x");
    // A regular file is left alone even inside a task, so its mode stays 0444 during the scope.
    ASSERT_EQ(0, chmod(dir.child("f").c_str(), 0444));
    {
        const brinx::ntfs::tmp_rights_change lift(dir.child("f"), true, true, true);
        EXPECT_EQ(0444u, mode_of(dir.child("f")));
    }
}

TEST(FolderRights, FailingBackendIsLoggedAndChangesNothing)
{
    TempDir dir;
    const ruvedtest::ProtectedTaskFolder task(dir.path());
    const std::string folder = dir.child("p");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0555));
    ASSERT_EQ(0, chmod(folder.c_str(), 0555));
    brinx::ntfs::rights_backend_slot().install(std::make_shared<ThrowingRights>());
    gfstest::LogCapture log;
    {
        // The constructor has to handle the backend's exception itself; if it escaped, the test
        // would end here with the throwing backend still installed.
        const brinx::ntfs::tmp_rights_change lift(folder, true, true, true);
    }
    // Removes the throwing backend so that later tests do not meet it.
    brinx::ntfs::rights_backend_slot().install(nullptr);
    EXPECT_EQ(0555u, mode_of(folder));
    EXPECT_NE(std::string::npos,
              log.text().find("[FSR] itna=\"" + folder + "\" Exception lors de la synchronisation"));
}

TEST(FolderRights, RepairAndCleanGiveBackWriteBits)
{
    TempDir dir;
    const ruvedtest::ProtectedTaskFolder task(dir.path());
    const std::string folder = dir.child("t");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    ASSERT_EQ(0, mkdir((folder + "/sub").c_str(), 0500));
    ASSERT_EQ(0, chmod((folder + "/sub").c_str(), 0500));
    ruvedtest::write_file(folder + "/file", "x");
    ASSERT_EQ(0, chmod((folder + "/file").c_str(), 0400));
    // Set last, because creating sub and file needs a writable parent.
    ASSERT_EQ(0, chmod(folder.c_str(), 0500));
    gfstest::LogCapture log;
    // All three start as true, so the false values below must have been written by the call. A
    // folder at 0500 has no write bit, so none of the rights is reported.
    bool w = true, m = true, d = true;
    brinx::ntfs::get_fs_rights(folder, w, m, d);
    EXPECT_FALSE(w || m || d);
    brinx::ntfs::solve_womodo(folder);
    EXPECT_EQ(0700u, mode_of(folder));
    // The repair has just made the folder writable, so it is locked again to give the cleaning
    // something to do.
    ASSERT_EQ(0, chmod(folder.c_str(), 0500));
    brinx::ntfs::clean_folders_rights(folder);
    EXPECT_EQ(0700u, mode_of(folder));
    EXPECT_EQ(0700u, mode_of(folder + "/sub"));
    // Cleaning goes down into subfolders but does not change files, so this one stays at 0400.
    EXPECT_EQ(0400u, mode_of(folder + "/file"));
    const std::string text = log.text();
    EXPECT_NE(std::string::npos, text.find("[FSR] Resolution des problemes de W0M0D0"));
    EXPECT_NE(std::string::npos, text.find("[FSR] fona=\"" + folder + "\" Nettoyage des droits termine"));
    EXPECT_THROW(brinx::ntfs::clean_folders_rights(dir.child("missing")),
                 brinx::ntfs::rights_change_exception);
}

TEST(FolderRights, OverlappingScopesLiftOnceAndRestoreAtTheLast)
{
    TempDir dir;
    const ruvedtest::ProtectedTaskFolder task(dir.path());
    const std::string folder = dir.child("p");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0555));
    ASSERT_EQ(0, chmod(folder.c_str(), 0555));
    // Optionals let the scopes end in a chosen order, first before second, which nested blocks
    // would not allow.
    std::optional<brinx::ntfs::tmp_rights_change> first, second;
    first.emplace(folder, true, true, true);
    // The ending slash still names the same folder, so both scopes must share one lift. Counted
    // apart, the end of the first would restore 0555 while the second is still in use.
    second.emplace(folder + "/", true, true, true);
    EXPECT_EQ(0755u, mode_of(folder));
    first.reset();
    EXPECT_EQ(0755u, mode_of(folder)); // the second scope still writes there
    second.reset();
    EXPECT_EQ(0555u, mode_of(folder));
}

TEST(FolderRights, ModeBitsNeverChangeAFolderThroughALinkOrOutsideEveryTask)
{
    TempDir dir;
    TempDir elsewhere;
    const std::string task_folder = dir.child("task");
    ASSERT_EQ(0, mkdir(task_folder.c_str(), 0755));
    const ruvedtest::ProtectedTaskFolder task(task_folder);
    const std::string outside = elsewhere.child("o");
    ASSERT_EQ(0, mkdir(outside.c_str(), 0755));
    ASSERT_EQ(0, symlink(elsewhere.path().c_str(), (task_folder + "/link").c_str()));
    gfstest::LogCapture log;
    brinx::ntfs::mode_bits_rights rights;
    // A path through a link, the link itself, a folder in no task and the task folder itself must
    // all be refused. Accepted, the call would turn 0755 into 0555, as it does for the inner
    // folder at the end.
    for (const std::string& path : {task_folder + "/link/o", task_folder + "/link", outside, task_folder})
        rights.set_fs_rights(path, false, false, false);
    {
        // The scope is refused in the same way as the direct calls, both when it starts and when
        // it would restore.
        const brinx::ntfs::tmp_rights_change lift(task_folder + "/link/o", false, false, false);
        EXPECT_EQ(0755u, mode_of(outside));
    }
    EXPECT_EQ(0755u, mode_of(outside));
    EXPECT_EQ(0755u, mode_of(task_folder));
    EXPECT_NE(std::string::npos,
              log.text().find("[FSR] fona=\"" + task_folder +
                              "/link/o\" Droits refuses hors d'un dossier de synchronisation"));
    // Strictly inside the task, through no link: changed.
    const std::string inside = task_folder + "/sub";
    ASSERT_EQ(0, mkdir(inside.c_str(), 0755));
    rights.set_fs_rights(inside, false, false, false);
    EXPECT_EQ(0555u, mode_of(inside));
}

} // namespace RUVED_UNITY_ID
