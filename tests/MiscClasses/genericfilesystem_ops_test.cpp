/*
 * Runs the calls of genericfilesystem that change the disk against real temporary folders, and
 * checks both the returned result and what is left behind. Permission tests hand a 0555 folder to
 * user 65534 and make the call in a forked child under that user, so the test process itself must
 * be able to change owners and user ids. Other tests replace a process-wide service, rename
 * function or rights layer with a double and take it out again, because later tests in the same
 * process would otherwise meet it. Where logging matters, a LogCapture is opened before the calls
 * under test and its text is searched afterwards.
 */
#include "MiscClasses/folderrights.h"
#include "MiscClasses/genericfilesystem.h"
#include "platform/file_move.h"
#include "platform/recording_services.h"

#include "tests/MiscClasses/gfs_test_support.h"
#include "tests/support/file_mode.h"
#include "tests/support/protection_folder.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using ruvedtest::FakeHome;
using ruvedtest::mode_of;
using ruvedtest::read_file;
using ruvedtest::TempDir;
using ruvedtest::write_file;
namespace fs = boost::filesystem;

namespace {

// Runs `step` in a child process as the unprivileged user 65534, which
// (unlike root) is held back by permission bits. Returns its exit code.
template <typename Step> int as_nobody(Step step)
{
    // Giving up root cannot be undone within a process, so the change of user happens in a child
    // and the parent keeps its rights for the checks that follow.
    const pid_t child = fork();
    if (child == 0) {
        // The groups and the group id go first: after setuid the process may no longer change
        // them. Exit code 90 marks a failed switch and differs from the 0 and 1 that the steps
        // below return.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(90);
        // _exit ends the child without running exit handlers or the destructors of the test's
        // objects, which the child holds as copies while the parent still uses the originals.
        _exit(step());
    }
    int status = 0;
    // A child killed by a signal yields -1, so a crash inside the step is not mistaken for a
    // refused call, which is 1.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A 0555 folder that the unprivileged user 65534 owns, in a folder of theirs.
void make_protected_folder(const TempDir& dir, const std::string& folder)
{
    // The outer folder changes hands as well, so the user reaches the inner one as its owner
    // rather than through the bits for others. A failed ASSERT here leaves just this helper, which
    // is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(0, chown(dir.path().c_str(), 65534, 65534));
    ASSERT_EQ(0, mkdir(folder.c_str(), 0555));
    ASSERT_EQ(0, chown(folder.c_str(), 65534, 65534));
    // mkdir filters its mode through the umask: with 077, 0555 would become 0500. chmod is not
    // filtered, so the later comparisons with 0555 hold under any umask.
    ASSERT_EQ(0, chmod(folder.c_str(), 0555));
}

} // namespace

TEST(GfsCreate, RefusesTrailingDotOrSpace)
{
    gfstest::LogCapture log;
    TempDir dir;
    EXPECT_FALSE(genericfilesystem::create_directory(dir.child("name.")));
    EXPECT_FALSE(genericfilesystem::create_directory(dir.child("name ")));
    EXPECT_FALSE(fs::exists(dir.child("name.")));
    EXPECT_FALSE(fs::exists(dir.child("name ")));
    // One line per text shows that each refused name is logged once, with the reason that fits its
    // last character.
    const std::string text = log.text();
    EXPECT_EQ(1u, gfstest::count(text, "non autorise (.)"));
    EXPECT_EQ(1u, gfstest::count(text, "non autorise (espace)"));
}

TEST(GfsCreate, CreatesMissingParentsAndAcceptsExisting)
{
    gfstest::LogCapture log;
    TempDir dir;
    fs::create_directories(dir.child("a"));
    // Both b and c are missing, so one call has to create two levels. The repeat below finds the
    // folder in place and still reports success.
    EXPECT_TRUE(genericfilesystem::create_directory(dir.child("a/b/c")));
    EXPECT_TRUE(fs::is_directory(dir.child("a/b/c")));
    EXPECT_TRUE(genericfilesystem::create_directory(dir.child("a/b/c")));
    write_file(dir.child("file"), "x");
    // A regular file stands where a parent folder is needed, so no folder can be made below it.
    EXPECT_FALSE(genericfilesystem::create_directory(dir.child("file/sub")));
    const std::string text = log.text();
    // Success is silent, for a new folder and for an existing one alike; the single error line
    // comes from the attempt below the regular file.
    EXPECT_EQ(0u, gfstest::count(text, "a/b/c"));
    EXPECT_EQ(1u, gfstest::count(text, "create_directory() - Code : "));
}

TEST(GfsCreate, InsideReadOnlyParentLiftsAndRestoresItsMode)
{
    TempDir dir;
    const ruvedtest::ProtectedTaskFolder task(dir.path());
    const std::string parent = dir.child("protected");
    ASSERT_NO_FATAL_FAILURE(make_protected_folder(dir, parent));
    const std::string target = parent + "/new";
    // Without the lift, the unprivileged user cannot create there.
    EXPECT_EQ(1, as_nobody([&] { return mkdir(target.c_str(), 0700) == 0 ? 0 : 1; }));
    // The same user now succeeds where plain mkdir was refused. An owner may change the mode of
    // its own folder even without write access to it, which is what makes a temporary lift
    // possible. The mode must read 0555 again afterwards.
    EXPECT_EQ(0, as_nobody([&] { return genericfilesystem::create_directory(target) ? 0 : 1; }));
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(0555u, mode_of(parent));
}

TEST(GfsCreate, RightsFlagOffLeavesProtectionInPlace)
{
    TempDir dir;
    const std::string parent = dir.child("protected");
    ASSERT_NO_FATAL_FAILURE(make_protected_folder(dir, parent));
    // The setting is made before the fork, so the child inherits it. With the feature off the call
    // must fail as plain mkdir does, and the expected 1 tells that refusal from a failed switch of
    // user (90) or a crash (-1).
    brinx::ntfs::set_server_rights(brinx::ntfs::server_rights::off);
    EXPECT_EQ(1, as_nobody([&] { return genericfilesystem::create_directory(parent + "/new") ? 0 : 1; }));
    EXPECT_EQ(0555u, mode_of(parent));
}

TEST(GfsDelete, MissingPathCountsAsGoneAndTrees)
{
    gfstest::LogCapture log;
    TempDir dir;
    // The aim of a deletion is that the path is gone, so a path that was not there to begin with
    // counts as success.
    EXPECT_TRUE(genericfilesystem::delete_file_or_folder(dir.child("missing"), false));
    fs::create_directories(dir.child("t/u"));
    write_file(dir.child("t/u/f"), "x");
    EXPECT_TRUE(genericfilesystem::delete_file_or_folder(dir.child("t"), false));
    EXPECT_FALSE(fs::exists(dir.child("t")));
    // The folder test logged the missing path first.
    EXPECT_EQ(1u, gfstest::count(log.text(), "/missing\" Erreur lors de l'acc"));
}

TEST(GfsDelete, ToTheTrashOnlyAndARefusedTrashKeepsTheItem)
{
    TempDir dir;
    // The test keeps its own pointer to the double, so it can change the answer after installation
    // and read the recorded calls at the end.
    auto trash = std::make_shared<platform::recording_trash>();
    platform::services().set_trash(trash);
    write_file(dir.child("a"), "x");
    EXPECT_TRUE(genericfilesystem::delete_file_or_folder(dir.child("a"), true));
    // The double moved nothing: the item is still there, as asked of the Trash.
    EXPECT_TRUE(fs::exists(dir.child("a")));
    trash->answer = false;
    // Never a permanent deletion in place of the Trash.
    EXPECT_FALSE(genericfilesystem::delete_file_or_folder(dir.child("a"), true));
    EXPECT_EQ("x", read_file(dir.child("a")));
    // Two recorded calls show that the second request also reached the Trash, so its failure is
    // the Trash's own answer and not an earlier check.
    EXPECT_EQ((std::vector<std::string>{dir.child("a"), dir.child("a")}), trash->calls());
    // Takes the double out again; the next test needs the real Trash.
    platform::services().reset();
}

TEST(GfsDelete, ToTheRealTrashWithInfoFile)
{
    FakeHome home;
    const std::string item = home.home() + "/old.txt";
    write_file(item, "bye");
    EXPECT_TRUE(genericfilesystem::delete_file_or_folder(item, true));
    // A trashed item is kept in two parts: its content under files, and a description under info
    // with the same name plus .trashinfo.
    EXPECT_EQ("bye", read_file(home.data() + "/Trash/files/old.txt"));
    EXPECT_TRUE(fs::exists(home.data() + "/Trash/info/old.txt.trashinfo"));
}

TEST(GfsMove, ReplacesDestinationAndKeepsItOnFailure)
{
    TempDir dir;
    write_file(dir.child("a"), "new");
    write_file(dir.child("b"), "old");
    // Starts at a value other than 0, so the 0 checked below must have been written by the call.
    GenericFSError error = 7;
    EXPECT_TRUE(genericfilesystem::move(dir.child("a"), dir.child("b"), error));
    EXPECT_EQ(0u, error);
    EXPECT_EQ("new", read_file(dir.child("b")));

    write_file(dir.child("c"), "other");
    // The replacement reports EIO without touching the disk. Both files must then keep their
    // content, which would not hold if move cleared the destination before the rename had
    // succeeded.
    platform::set_rename_function([](const std::string&, const std::string&) { return EIO; });
    EXPECT_FALSE(genericfilesystem::move(dir.child("c"), dir.child("b"), error));
    // Put back before the checks, so the failing rename does not reach later tests.
    platform::reset_rename_function();
    EXPECT_EQ("new", read_file(dir.child("b")));
    EXPECT_EQ("other", read_file(dir.child("c")));
}

TEST(GfsMove, MoveIfFreeNeverReplacesAndRefusesDotNames)
{
    TempDir dir;
    write_file(dir.child("a"), "mine");
    write_file(dir.child("b"), "theirs");
    // Unlike move, an occupied destination makes the call fail, and both files keep their content.
    EXPECT_FALSE(genericfilesystem::move_if_free(dir.child("a"), dir.child("b")));
    EXPECT_EQ("mine", read_file(dir.child("a")));
    EXPECT_EQ("theirs", read_file(dir.child("b")));
    // The last name is \"..\", which stands for the folder above and cannot be the name of a new
    // entry.
    EXPECT_FALSE(genericfilesystem::move_if_free(dir.child("a"), dir.child("..")));
    EXPECT_EQ("mine", read_file(dir.child("a")));

    EXPECT_TRUE(genericfilesystem::move_if_free(dir.child("a"), dir.child("c")));
    EXPECT_EQ("mine", read_file(dir.child("c")));
    EXPECT_FALSE(fs::exists(dir.child("a")));
}

TEST(GfsMove, FreeNameCandidates)
{
    TempDir dir;
    write_file(dir.child("report.pdf"), "mine");
    write_file(dir.child("report S.pdf"), "taken");
    bool used = false;
    // The wanted name is taken by the source itself and \"report S.pdf\" by another file, so the
    // next candidate is \"report S (2).pdf\". The suffix goes between stem and extension, and
    // numbering starts at 2.
    EXPECT_TRUE(genericfilesystem::move_with_rename(dir.child("report.pdf"), dir.child("report.pdf"), "S", 10,
                                                    true, used));
    EXPECT_TRUE(used);
    EXPECT_EQ("mine", read_file(dir.child("report S (2).pdf")));
    EXPECT_EQ("taken", read_file(dir.child("report S.pdf")));

    write_file(dir.child("x.txt"), "x");
    // Starts as true, so the false checked below shows that the call also writes the flag when the
    // wanted name was free.
    used = true;
    EXPECT_TRUE(
        genericfilesystem::move_with_rename(dir.child("x.txt"), dir.child("y.txt"), "S", 10, false, used));
    EXPECT_FALSE(used);
    EXPECT_EQ("x", read_file(dir.child("y.txt")));
}

TEST(GfsMove, AllCandidatesTakenStopsAtTheLimit)
{
    TempDir dir;
    write_file(dir.child("r.txt"), "mine");
    write_file(dir.child("r S.txt"), "1");
    // Together with \"r S.txt\" these fill ten names, (2) to (10) being nine of them, which is the
    // whole range a limit of 10 allows.
    for (int n = 2; n <= 10; ++n)
        write_file(dir.child("r S (" + std::to_string(n) + ").txt"), std::to_string(n));
    bool used = true;
    EXPECT_FALSE(
        genericfilesystem::move_with_rename(dir.child("r.txt"), dir.child("r.txt"), "S", 10, true, used));
    EXPECT_TRUE(used); // untouched
    EXPECT_EQ("mine", read_file(dir.child("r.txt")));
    // Number 11 would have been free, so its absence shows that the search ended at the limit.
    EXPECT_FALSE(fs::exists(dir.child("r S (11).txt")));
    // A limit of 0 does not mean unlimited: an unbounded search would have found the free \"r S
    // (11).txt\" and moved the file there.
    used = false;
    EXPECT_FALSE(
        genericfilesystem::move_with_rename(dir.child("r.txt"), dir.child("r.txt"), "S", 0, true, used));
    EXPECT_EQ("mine", read_file(dir.child("r.txt")));
}

TEST(GfsCopy, ReplacesAndLogsFailures)
{
    gfstest::LogCapture log;
    TempDir dir;
    write_file(dir.child("a"), "new");
    write_file(dir.child("b"), "old");
    EXPECT_TRUE(genericfilesystem::copy(dir.child("a"), dir.child("b")));
    EXPECT_EQ("new", read_file(dir.child("b")));
    EXPECT_EQ("new", read_file(dir.child("a")));
    EXPECT_FALSE(genericfilesystem::copy(dir.child("missing"), dir.child("c")));
    const std::string text = log.text();
    // Two copies ran and one line was logged, so replacing an existing file is not reported as an
    // error.
    EXPECT_EQ(1u, gfstest::count(
                      text, "[Mis] Erreur lors de la copie du fichier :genericfilesystem::copy() - Code "));
}

TEST(GfsCopy, OntoItselfFailsWithoutLosingTheContent)
{
    gfstest::LogCapture log;
    TempDir dir;
    write_file(dir.child("f"), "content");
    // A hard link is a second name for the same file, which comparing path texts cannot reveal.
    // Opening it for writing with truncation would empty the source before it was read.
    ASSERT_EQ(0, link(dir.child("f").c_str(), dir.child("hard").c_str()));
    // The extra \"/./\" makes the text differ while the path still leads to the same file.
    EXPECT_FALSE(genericfilesystem::copy(dir.child("f"), dir.path() + "/./f"));
    EXPECT_FALSE(genericfilesystem::copy(dir.child("f"), dir.child("hard")));
    EXPECT_EQ("content", read_file(dir.child("f")));
    EXPECT_EQ(2u, gfstest::count(log.text(), "[Mis] Erreur lors de la copie du fichier :"));
}

TEST(GfsErase, EmptiesOrRemovesTheFolder)
{
    TempDir dir;
    fs::create_directories(dir.child("f/sub"));
    write_file(dir.child("f/a"), "a");
    write_file(dir.child("f/sub/b"), "b");
    // The second argument decides whether the folder itself goes too: false leaves it in place and
    // empty, true removes it with its content.
    EXPECT_TRUE(genericfilesystem::erase_folder_content(dir.child("f"), false));
    EXPECT_TRUE(fs::is_directory(dir.child("f")));
    EXPECT_TRUE(fs::is_empty(dir.child("f")));
    write_file(dir.child("f/c"), "c");
    EXPECT_TRUE(genericfilesystem::erase_folder_content(dir.child("f"), true));
    EXPECT_FALSE(fs::exists(dir.child("f")));
}

TEST(GfsIcon, OnlyForExistingFolders)
{
    TempDir dir;
    auto icons = std::make_shared<platform::recording_folder_icon>();
    platform::services().set_folder_icon(icons);
    write_file(dir.child("icon.png"), "png");
    write_file(dir.child("file"), "x");
    // Of the three calls this one names an existing folder; the regular file and the missing path
    // are turned down before the icon service is asked, hence the single recorded call.
    EXPECT_TRUE(genericfilesystem::customize_folder_icon(dir.path(), dir.child("icon.png"), 0, "n"));
    EXPECT_FALSE(genericfilesystem::customize_folder_icon(dir.child("file"), dir.child("icon.png")));
    EXPECT_FALSE(genericfilesystem::customize_folder_icon(dir.child("missing"), dir.child("icon.png")));
    ASSERT_EQ(1u, icons->calls().size());
    EXPECT_EQ(dir.path(), icons->calls()[0].folder);
    EXPECT_EQ(dir.child("icon.png"), icons->calls()[0].icon);
    platform::services().reset();

    // The link comes first and its target second. Reading through the link gives the target's
    // content, while resolve_shortcut answers with an empty string for it.
    EXPECT_TRUE(genericfilesystem::create_shortcut(dir.child("link"), dir.child("file")));
    EXPECT_EQ("x", read_file(dir.child("link")));
    EXPECT_EQ("", genericfilesystem::resolve_shortcut(dir.child("link")));
}

namespace {

// A rights layer whose clean-up fails: deleting a folder then fails as it
// does when the platform's rights cannot be removed.
class FailingCleanup : public brinx::ntfs::mode_bits_rights
{
public:
    // The other operations are inherited, so the layer differs from its base in this one failure.
    void clean_folders_rights(const std::string& folder) override
    {
        throw brinx::ntfs::rights_change_exception(folder);
    }
};

} // namespace

TEST(GfsErase, UndeletableItemsAreSetAsideInTheTemporaryRoot)
{
    FakeHome home;
    TempDir dir;
    fs::create_directories(dir.child("f/locked"));
    write_file(dir.child("f/locked/inner"), "i");
    write_file(dir.child("f/plain"), "p");
    brinx::ntfs::rights_backend_slot().install(std::make_shared<FailingCleanup>());
    brinx::ntfs::set_server_rights(brinx::ntfs::server_rights::on);
    gfstest::LogCapture log;
    const bool result = genericfilesystem::erase_folder_content(dir.child("f"), false);
    // Taken out before the checks, because a failed ASSERT below returns at once and would leave
    // the failing layer installed for later tests.
    brinx::ntfs::rights_backend_slot().install(nullptr);
    // Success here means that the folder ended up empty, even though one item had to be moved out
    // instead of deleted.
    EXPECT_TRUE(result);
    EXPECT_TRUE(fs::is_directory(dir.child("f")));
    EXPECT_TRUE(fs::is_empty(dir.child("f")));
    // Its file could be deleted; the folder itself could not and now sits in
    // the temporary root under a 13-character name.
    std::vector<std::string> aside;
    for (fs::directory_iterator it(home.cache()), end; it != end; ++it)
        aside.push_back(it->path().filename().string());
    ASSERT_EQ(1u, aside.size());
    EXPECT_EQ(13u, aside[0].size());
    // npos means that no character falls outside the alphabet used for random names.
    EXPECT_EQ(std::string::npos, aside[0].find_first_not_of(genericfilesystem::random_name_alphabet));
    EXPECT_TRUE(fs::is_directory(home.cache() + "/" + aside[0]));
    EXPECT_TRUE(fs::is_empty(home.cache() + "/" + aside[0]));
    // The failed deletion is still logged although the call as a whole returns true.
    EXPECT_NE(std::string::npos, log.text().find("Echec lors de la suppression du fichier/dossier"));
}

// With the rights feature on, deleting a link to a folder outside the tree
// removes the link only: the target's content and rights stay as they were.
TEST(GfsDelete, LinkToOutsideFolderLeavesTargetAndItsRights)
{
    TempDir outside;
    const std::string target = outside.child("keep");
    ASSERT_EQ(0, mkdir(target.c_str(), 0700));
    write_file(target + "/inner", "i");
    ASSERT_EQ(0, mkdir((target + "/sub").c_str(), 0500));
    ASSERT_EQ(0, chmod((target + "/sub").c_str(), 0500));
    // The target is closed last, since its content has to be created while the owner can still
    // write to it. 0555 here and 0500 on sub make any change of rights through the link visible.
    ASSERT_EQ(0, chmod(target.c_str(), 0555));
    TempDir dir;
    ASSERT_EQ(0, symlink(target.c_str(), dir.child("link").c_str()));
    // The first link is for delete_file_or_folder, this second one for erase_folder_content, which
    // meets it as an entry of the folder being emptied.
    ASSERT_EQ(0, symlink(target.c_str(), dir.child("other").c_str()));
    brinx::ntfs::set_server_rights(brinx::ntfs::server_rights::on);

    EXPECT_TRUE(genericfilesystem::delete_file_or_folder(dir.child("link"), false));
    // symlink_status looks at the link itself; a test that follows links would describe the target
    // instead.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir.child("link"))));
    EXPECT_TRUE(genericfilesystem::erase_folder_content(dir.path(), false));
    EXPECT_TRUE(fs::is_empty(dir.path()));

    EXPECT_EQ(0555u, mode_of(target));
    EXPECT_EQ(0500u, mode_of(target + "/sub"));
    EXPECT_EQ("i", read_file(target + "/inner"));
    // Gives write access back so that an ordinary user can remove these folders too.
    ASSERT_EQ(0, chmod(target.c_str(), 0700));
    ASSERT_EQ(0, chmod((target + "/sub").c_str(), 0700));
}

} // namespace RUVED_UNITY_ID
