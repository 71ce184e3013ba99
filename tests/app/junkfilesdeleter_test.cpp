// "junkfiles": which names are junk, in which order they are reported, and
// what "fix" deletes on the fake platform.
#include "tests/app/maintenance_fixture.h"

namespace RUVED_UNITY_ID {

namespace {

using namespace maintenancetest;

// These helpers fix the arguments that are the same for every junk case. file() and framed() hide
// the fixture's functions of the same names, so each must call its base version by its qualified
// name.
class JunkFilesTest : public MaintenanceTest
{
protected:
    std::uint64_t file(std::uint64_t parent, const std::string& name)
    {
        return MaintenanceTest::file(parent, name, "junk " + name);
    }
    static std::string deleted_folder(std::uint64_t id, bool trash)
    {
        // Unlike a file's target, a folder's carries no versions parameter. The whole string is
        // compared, so folder 12 kept in the trash must read "/api/folder/12?trash=true".
        return "/api/folder/" + std::to_string(id) + "?trash=" + (trash ? "true" : "false");
    }
    static LogLine found_file(const std::string& path)
    {
        return at("DEBUG", "TV2_JUNK_FILES_DELETER_FILE_FOUND", path);
    }
    static LogLine found_folder(const std::string& path)
    {
        return at("DEBUG", "TV2_JUNK_FILES_DELETER_FOLDER_FOUND", path);
    }
    static std::vector<LogLine> framed(long long listed, const std::vector<LogLine>& findings)
    {
        return MaintenanceTest::framed("TV2_JUNK_FILES_DELETER_HEADER", listed, findings);
    }
    void set_platform_trash(bool on)
    {
        // The setting is changed and saved before run(). A failed ASSERT_TRUE in a helper leaves
        // only the helper, so the test itself would go on.
        configurationmanager::get_instance()->set_bc_trash(on);
        ASSERT_TRUE(configurationmanager::get_instance()->save_config_file());
    }
};

TEST_F(JunkFilesTest, ReportsJunkByWholeNameAndFixDeletesJunkFoldersWhole)
{
    const std::uint64_t top = account.roots.front();
    const std::uint64_t ds_store = file(top, ".DS_Store");
    const std::uint64_t thumbs = file(top, "Thumbs.db");
    // Near misses: other letter case, a prefix, a name without its last two letters, a suffix.
    // None may be reported or deleted, which shows that the whole name is compared exactly.
    const std::uint64_t kept_files[] = {file(top, "thumbs.db"), file(top, "x.DS_Store"), file(top, ".Trash"),
                                        file(top, ".DS_Store.bak")};
    const std::uint64_t d = folder(top, "D");
    const std::uint64_t deep = file(folder(d, "E"), ".DS_Store");
    const std::uint64_t trashes = folder(top, ".Trashes");
    // This entry and the next are junk by name but lie in a junk folder: they go with it, with no
    // log line or DELETE of their own.
    const std::uint64_t inside_junk = file(trashes, ".DS_Store");
    const std::uint64_t inside_folder = folder(trashes, ".fseventsd");
    const std::uint64_t other = folder(top, "Other");
    // The name of a junk file on a folder does not make the folder junk. It stays and is searched,
    // so the Thumbs.db inside is found.
    const std::uint64_t ds_folder = folder(other, ".DS_Store");
    const std::uint64_t in_ds_folder = file(ds_folder, "Thumbs.db");
    const std::uint64_t spotlight = folder(other, ".Spotlight-V100");
    const std::uint64_t lower = folder(other, ".trashes");

    // This run must come first, while the junk is still there; its lines stay in the log and make
    // up the first half of what is compared at the end.
    expect_dry_run_changes_nothing({"junkfiles"});

    EXPECT_FALSE(run({"junkfiles", "fix"}));
    EXPECT_EQ(local_snapshot(), local_at_start) << "nothing local is deleted, here or through a link";
    // The platform-trash setting is on by default: deletions keep the entries in the trash.
    EXPECT_EQ(deletions(),
              (std::vector<std::string>{deleted_file(ds_store, true), deleted_file(thumbs, true),
                                        deleted_file(deep, true), deleted_folder(trashes, true),
                                        deleted_file(in_ds_folder, true), deleted_folder(spotlight, true)}));
    for (const std::uint64_t gone :
         {ds_store, thumbs, deep, trashes, inside_junk, inside_folder, in_ds_folder, spotlight})
        EXPECT_FALSE(exists(gone)) << gone;
    for (const std::uint64_t kept : kept_files)
        EXPECT_TRUE(exists(kept)) << kept;
    EXPECT_TRUE(exists(ds_folder));
    EXPECT_TRUE(exists(lower));

    // A folder's files come before its subfolders, and each subfolder is searched to the bottom
    // before the next: /D/E/.DS_Store is reported ahead of /.Trashes.
    const std::vector<LogLine> one_run =
        framed(root, {found_file("/.DS_Store"), found_file("/Thumbs.db"), found_file("/D/E/.DS_Store"),
                      found_folder("/.Trashes"), found_file("/Other/.DS_Store/Thumbs.db"),
                      found_folder("/Other/.Spotlight-V100")});
    EXPECT_EQ(routine_lines(), twice(one_run)) << "the same lines with and without fix, and no count";
}

TEST_F(JunkFilesTest, ARunStartedOnAJunkFolderLooksInsideIt)
{
    const std::uint64_t top = account.roots.front();
    const std::uint64_t trashes = folder(top, ".Trashes");
    const std::uint64_t inside = file(trashes, ".DS_Store");
    const std::uint64_t outside = file(top, "Thumbs.db");
    set_platform_trash(false);
    EXPECT_FALSE(run({"junkfiles", "fix", std::to_string(trashes)}));
    // Paths are relative to the folder the run started on, so the finding is "/.DS_Store" and not
    // "/.Trashes/.DS_Store".
    EXPECT_EQ(routine_lines(), framed(id(trashes), {found_file("/.DS_Store")}));
    EXPECT_EQ(deletions(), std::vector<std::string>{deleted_file(inside, false)})
        << "without the platform trash, deleted for good";
    // The starting folder is not matched itself, although its name would be junk when met inside
    // another folder.
    EXPECT_TRUE(exists(trashes));
    EXPECT_TRUE(exists(outside)) << "nothing outside the listed folder";
}

} // namespace

} // namespace RUVED_UNITY_ID
