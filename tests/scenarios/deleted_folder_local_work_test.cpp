// A folder the platform deleted while the client was stopped, found at the
// catch-up of the next start: the local work in it that the platform never
// had (made while the client was stopped) stays where it is with the
// folders above it, and goes up again; what the platform had goes. Nothing
// is sent to the Trash.
#include "MiscClasses/appfilesystem.h"
#include "engine/enginelog.h"
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/file_wait.h"

#include <QProcess>
#include <filesystem>
#include <functional>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

class DeletedFolderLocalWork;

struct KeptWorkCase
{
    std::string name;
    // Made on disk in "Work/Projet" while the client is stopped.
    std::function<void(DeletedFolderLocalWork&)> offline_work;
    tree_snapshot expected;              // "Work" once the client has settled
    std::vector<std::string> links = {}; // links left on the disk only
};

void PrintTo(const KeptWorkCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr const char* synchronised_line = "est maintenant totalement synchronisee";

// The first run is the program itself (it must end before the catch-up
// starts the client in this process).
class DeletedFolderLocalWork : public ScenarioTest, public ::testing::WithParamInterface<KeptWorkCase>
{
protected:
    DeletedFolderLocalWork() : ScenarioTest(false) { databasesynchronisation::dispose(); }
    ~DeletedFolderLocalWork() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(30000);
        }
    }

    // The program synchronises "Work" once and stops.
    void first_run()
    {
        program.start(RUVED_APP_PATH, QStringList());
        ASSERT_TRUE(program.waitForStarted(30000));
        const std::string text = ruvedtest::wait_for_content(filesystem::get_default_log_file_location(),
                                                             synchronised_line, 120000);
        ASSERT_NE(text.find(synchronised_line), std::string::npos) << "the first run never synchronised";
        program.terminate();
        ASSERT_TRUE(program.waitForFinished(60000));
        ASSERT_EQ(program.exitCode(), 0);
        // What the program left, read afresh.
        databasesynchronisation::dispose();
    }

    std::string trash() const { return home.data() + "/Trash"; }

    QProcess program;
};

TEST_P(DeletedFolderLocalWork, StaysAndGoesUpAgainWhileWhatThePlatformHadGoes)
{
    const KeptWorkCase& c = GetParam();
    remote_folder("Projet");
    remote_file("Projet/had.txt", "the platform had it");
    remote_folder("Projet/Docs");
    remote_file("Projet/Docs/old.txt", "the platform had it too");
    ASSERT_NO_FATAL_FAILURE(first_run());
    ASSERT_EQ(ruvedtest::read_file(local("Projet/Docs/old.txt")), "the platform had it too");

    remote_delete("Projet");
    c.offline_work(*this);
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    if (c.links.empty()) {
        expect_both_sides(c.expected);
    } else {
        tree_snapshot on_disk = c.expected;
        for (const std::string& link : c.links)
            on_disk[link] = "link";
        EXPECT_EQ(disk(), on_disk) << difference(disk(), on_disk);
        EXPECT_EQ(remote(), c.expected) << difference(remote(), c.expected);
    }
    EXPECT_FALSE(std::filesystem::exists(trash())) << "something went to the Trash";
    const std::string text = log.text();
    EXPECT_EQ(text.find(enginelog::tr("TV_GUI_NOT_SYNC_DATA_DELETED_MAC")), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DeletedFolderLocalWork,
    ::testing::Values(
        KeptWorkCase{"NewFileAtTheTop",
                     [](DeletedFolderLocalWork& t) { t.local_file("Projet/new.txt", "new"); },
                     {{"Projet", folder_mark}, {"Projet/new.txt", md5_hex("new")}}},
        KeptWorkCase{"NewFolderWithANestedFile",
                     [](DeletedFolderLocalWork& t) {
                         t.local_folder("Projet/Neuf");
                         t.local_file("Projet/Neuf/dedans.txt", "dedans");
                     },
                     {{"Projet", folder_mark},
                      {"Projet/Neuf", folder_mark},
                      {"Projet/Neuf/dedans.txt", md5_hex("dedans")}}},
        KeptWorkCase{"NewFileInAnExistingSubfolder",
                     [](DeletedFolderLocalWork& t) { t.local_file("Projet/Docs/ajout.txt", "ajout"); },
                     {{"Projet", folder_mark},
                      {"Projet/Docs", folder_mark},
                      {"Projet/Docs/ajout.txt", md5_hex("ajout")}}},
        // A change the platform never received is kept as well.
        KeptWorkCase{"FileEditedAndNotUploaded",
                     [](DeletedFolderLocalWork& t) { t.local_file("Projet/had.txt", "edited offline"); },
                     {{"Projet", folder_mark}, {"Projet/had.txt", md5_hex("edited offline")}}},
        // A link is never sent: in a folder that stays it stays on disk.
        KeptWorkCase{"NewFileBesideALink",
                     [](DeletedFolderLocalWork& t) {
                         t.local_file("Projet/new.txt", "new");
                         std::filesystem::create_symlink("new.txt", t.local("Projet/link.txt"));
                     },
                     {{"Projet", folder_mark}, {"Projet/new.txt", md5_hex("new")}},
                     {"Projet/link.txt"}},
        // With no local work the folder goes whole.
        KeptWorkCase{"NothingButWhatThePlatformHad", [](DeletedFolderLocalWork&) {}, {}}),
    ruvedtest::CaseName());

// The account's private space shown at the task's top level, its root
// announced deleted in the catch-up's events while the platform still has
// it: the announcement is not followed, what the platform had stays on both
// sides, and the work made while the client was stopped goes up; nothing
// goes to the Trash.
class PrivateSpaceRootAnnouncedDeleted : public DeletedFolderLocalWork
{
protected:
    PrivateSpaceRootAnnouncedDeleted() { show_private_space(); }
};

TEST_F(PrivateSpaceRootAnnouncedDeleted, IsAskedAboutAndTheWorkMadeWhileStoppedGoesUp)
{
    remote_file("had.txt", "the platform had it");
    remote_folder("Docs");
    remote_file("Docs/old.txt", "the platform had it too");
    ASSERT_NO_FATAL_FAILURE(first_run());
    ASSERT_EQ(ruvedtest::read_file(local("Docs/old.txt")), "the platform had it too");

    platform.events().append("DELETE", "Dossier", account.roots.front(), 0, other_author);
    local_file("new.txt", "new");
    local_folder("Neuf");
    local_file("Neuf/dedans.txt", "dedans");
    local_file("Docs/ajout.txt", "ajout");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    expect_both_sides({{"had.txt", md5_hex("the platform had it")},
                       {"Docs", folder_mark},
                       {"Docs/old.txt", md5_hex("the platform had it too")},
                       {"Docs/ajout.txt", md5_hex("ajout")},
                       {"new.txt", md5_hex("new")},
                       {"Neuf", folder_mark},
                       {"Neuf/dedans.txt", md5_hex("dedans")}});
    EXPECT_NE(log.text().find("Espace toujours present sur la plateforme, suppression ignoree"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(trash())) << "something went to the Trash";
    EXPECT_EQ(log.text().find(enginelog::tr("TV_GUI_NOT_SYNC_DATA_DELETED_MAC")), std::string::npos);
}

} // namespace

} // namespace RUVED_UNITY_ID
