// Rights changed on the platform, on real folders against the fake
// platform: a lost access removes the folder, a lost download right removes
// only the unchanged files directly in it, and the local protection follows
// the platform's rights flag.
#include "engine/executor_seams.h"
#include "tests/engine/executor_command_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/protection_folder.h"

#include "MiscClasses/folderrights.h"
#include "MiscClasses/md5methods.h"
#include "api/serverconfig.h"
#include "storage/TaskManager.h"

namespace RUVED_UNITY_ID {

namespace fs = boost::filesystem;
using namespace enginetest;
using ruvedtest::write_file;

namespace {

// Puts the same small folder in three places: on the platform, on disk and in the two trees. Each
// test then changes rights on the platform or sends a command, lets the worker handle it, and
// looks at what is left on disk, in the trees or in the queue.
class RightsRoad : public CommandRoad
{
protected:
    void SetUp() override
    {
        CommandRoad::SetUp();
        const auto work = static_cast<std::uint64_t>(workId);
        const long long a =
            static_cast<long long>(platform.tree().add_file(work, "a.txt", "synced", account.id));
        const long long b =
            static_cast<long long>(platform.tree().add_file(work, "b.txt", "original", account.id));
        const long long sub = static_cast<long long>(platform.tree().add_folder(work, "Sub", account.id));
        const long long c = static_cast<long long>(
            platform.tree().add_file(static_cast<std::uint64_t>(sub), "c.txt", "deep", account.id));
        fs::create_directories(base + "/Work/Sub");
        write_file(base + "/Work/a.txt", "synced");
        // The trees record the hash of "original" for b.txt, so this other content makes it a file
        // changed locally, while a.txt and c.txt still match their recorded hashes.
        write_file(base + "/Work/b.txt", "edited here since");
        write_file(base + "/Work/Sub/c.txt", "deep");

        // Both trees know the three files as last synchronised.
        folders_manager::get_instance()->remove_manager(task);
        // The two trees differ just in the id of their top node: -1 for the local one, the
        // account's root folder for the remote one.
        auto local = tree(-1, a, b, sub, c);
        auto remote = tree(root, a, b, sub, c);
        // Both trees are stored before they are moved into the folders manager, because the
        // pointers are empty after the move.
        ASSERT_TRUE(db->add_folder(local.get(), task, true, true, false));
        ASSERT_TRUE(db->add_folder(remote.get(), task, false, true, false));
        folders_manager::get_instance()->add_manager(task, base, std::move(local), std::move(remote));
        installFolderRightsReader(true);
    }

    // Undoes the process-wide settings of the fixture, the rights reader and the server rights
    // flag, so that the next test does not inherit them.
    void TearDown() override
    {
        installFolderRightsReader(false);
        brinx::ntfs::set_server_rights(brinx::ntfs::server_rights::unknown);
        CommandRoad::TearDown();
    }

    // Builds Work with its files and Sub under the given top node. Hashes and sizes are those of
    // the last synchronised content, not of the disk: b.txt gets the hash and the 8 bytes of
    // "original".
    std::unique_ptr<FolderInfoCustom> tree(long long top, long long a, long long b, long long sub,
                                           long long c)
    {
        auto rootNode = std::make_unique<FolderInfoCustom>();
        rootNode->id = top;
        rootNode->sync_type = FolderInfoCustom::Full;
        FolderInfoCustom* work =
            ruvedtest::new_folder(workId, "Work", rootNode.get(), FolderInfoCustom::Full);
        ruvedtest::add_file(work, "a.txt", a, md5methods::hash("synced", 6), 6);
        ruvedtest::add_file(work, "b.txt", b, md5methods::hash("original", 8), 8);
        FolderInfoCustom* subNode = ruvedtest::new_folder(sub, "Sub", work, FolderInfoCustom::Full);
        ruvedtest::add_file(subNode, "c.txt", c, md5methods::hash("deep", 4), 4);
        return rootNode;
    }

    // Changes the account's rights on Work on the platform without telling the worker, which
    // learns of it when a test hands it a rightsEvent().
    void rightsOnPlatform(bool read, bool download, bool write)
    {
        ruvedtest::NodeRights rights;
        rights.read = read;
        rights.download = download;
        rights.write = write;
        ASSERT_TRUE(
            platform.tree().set_rights(static_cast<std::uint64_t>(workId), account.id, rights, account.id));
    }

    // The setting lives in two places, the server configuration and the flag of the rights code.
    // Both are set together so that they agree.
    void protectionSetting(bool on)
    {
        auto config = std::make_shared<serverconfig>();
        config->rights = on;
        useServerConfig(config);
        brinx::ntfs::set_server_rights(on ? brinx::ntfs::server_rights::on : brinx::ntfs::server_rights::off);
    }

    // The event names Work but carries no rights values, so rightsOnPlatform() has to be called
    // first for the new rights to be there to read.
    remote_ptr rightsEvent(long long eventId = 55) const
    {
        remote_ptr e(new E(E::Platform));
        e->setEventId(eventId);
        e->setEventType(E::ModRights);
        e->setTaskId(task);
        e->setParentId(workId);
        e->setTargetId(workId);
        return e;
    }

    bool writable(const std::string& folder) const
    {
        // Starting from false means a folder whose rights are not filled in reads as not writable.
        bool write = false, modify = false, del = false;
        brinx::ntfs::get_fs_rights(folder, write, modify, del);
        return write;
    }

    // Built with the fixture object, before SetUp() gives base its value, which is why the path is
    // spelled out here.
    ruvedtest::ProtectedTaskFolder scope{home.home() + "/task1"};
};

// With read, download and write all withdrawn, the whole folder goes, including b.txt with its
// local edit. An empty path from the folders manager shows that the id is no longer known there.
TEST_F(RightsRoad, ALostAccessRemovesTheFolderFromDiskAndTrees)
{
    protectionSetting(true);
    rightsOnPlatform(false, false, false);

    EXPECT_TRUE(worker.processRemoteEvent(rightsEvent()));

    EXPECT_FALSE(fs::exists(base + "/Work"));
    EXPECT_EQ("", folders_manager::get_instance()->get_folder_absolute_path(task, workId));
}

// Read and write stay, download goes. a.txt still has its synchronised content and is deleted;
// b.txt differs from its recorded hash and stays; c.txt is unchanged but sits in Sub, one level
// down, so it stays too.
TEST_F(RightsRoad, ALostDownloadRightDeletesOnlyUnchangedDirectFiles)
{
    protectionSetting(true);
    rightsOnPlatform(true, false, true);

    EXPECT_TRUE(worker.processRemoteEvent(rightsEvent()));

    EXPECT_FALSE(fs::exists(base + "/Work/a.txt"));
    EXPECT_TRUE(fs::exists(base + "/Work/b.txt"));
    EXPECT_TRUE(fs::exists(base + "/Work/Sub/c.txt"));
    EXPECT_EQ(base + "/Work", folders_manager::get_instance()->get_folder_absolute_path(task, workId));
}

struct ProtectionRow
{
    std::string name;
    bool setting;
    bool protectedAfter;
};

// GoogleTest finds this by its name and signature, and prints the row's name in messages instead
// of its raw bytes.
void PrintTo(const ProtectionRow& row, std::ostream* os)
{
    *os << row.name;
}

// Takes the parameter interface alone, because RightsRoad already brings the test base class and a
// second one would make it ambiguous.
class Protection : public RightsRoad, public ::testing::WithParamInterface<ProtectionRow>
{
};

TEST_P(Protection, AReadOnlyFolderIsProtectedOnlyWithTheSettingOn)
{
    protectionSetting(GetParam().setting);
    rightsOnPlatform(true, false, false);
    // Work has to be writable beforehand, or the row that expects protection would pass without
    // the worker doing anything.
    ASSERT_TRUE(writable(base + "/Work"));

    EXPECT_TRUE(worker.processRemoteEvent(rightsEvent()));

    // The row states protection while the helper reports writability, hence the negation:
    // SettingOn expects false, SettingOff expects true.
    EXPECT_EQ(!GetParam().protectedAfter, writable(base + "/Work"));
    brinx::ntfs::clean_folders_rights(base + "/Work");
}

// Both rows use the same read-only rights, so a difference in the result comes from the setting
// alone.
INSTANTIATE_TEST_SUITE_P(Rights, Protection,
                         ::testing::Values(ProtectionRow{"SettingOn", true, true},
                                           ProtectionRow{"SettingOff", false, false}),
                         ruvedtest::CaseName());

// The command names "someone" instead of the configured name. It still counts as processed, so the
// worker returns true.
TEST_F(RightsRoad, ACleaningOfAnotherAccountOnlyLogsItsLine)
{
    EXPECT_TRUE(worker.processRemoteEvent(command(E::CleanRights, "someone", 42)));
    EXPECT_EQ(1u, lines_with("[NEvt] L'evenement de nettoyage des droits ne nous concerne pas.").size());
}

TEST_F(RightsRoad, ACleaningWithTargetZeroLiftsTheProtectionBelowEveryTaskRoot)
{
    // Protects Sub directly through the backend, without a rights event, so that the cleaning
    // command is what this test exercises.
    brinx::ntfs::rights_backend::in_use()->set_fs_rights(base + "/Work/Sub", false, false, false);
    ASSERT_FALSE(writable(base + "/Work/Sub"));

    EXPECT_TRUE(worker.processRemoteEvent(command(E::CleanRights, configured, 0)));

    EXPECT_TRUE(writable(base + "/Work/Sub"));
}

// The scripted answers are used in order: 404 for the root 100 of task 1, then 403 for the root
// 200 of task 2. Both tasks are dropped, yet a single Reinit is queued for the two, carrying the
// author id 5005 of the triggering event.
TEST_F(RightsRoad, AGroupChangeForgetsTheTasksWhoseRootIsGoneOrForbiddenThenAsksOneReinit)
{
    platform.script_statuses("HEAD", "/api/folder/{id}", {404, 403});
    const remote_ptr e = command(E::ModUser, "5005", 0);

    EXPECT_TRUE(worker.changeGroupForUser(e));

    EXPECT_TRUE(TaskManager::getInstance()->getTaskList().isEmpty());
    EXPECT_EQ(1u, lines_with("(404). foid=100 taskid=1").size());
    EXPECT_EQ(1u, lines_with("(403). foid=200 taskid=2").size());
    const QList<remote_ptr> queued = manager->remoteEvents();
    // Stops the test here on an empty queue, since front() below needs an element.
    ASSERT_EQ(1, queued.size());
    EXPECT_EQ(E::Reinit, queued.front()->getEventType());
    EXPECT_EQ(E::ReinitRemote, queued.front()->getSpecialType());
    EXPECT_EQ("5005", queued.front()->getAuthorId());
}

// Unlike 404 or 403, a 500 says nothing about whether the root exists or is allowed. The call
// therefore returns false, both tasks stay in the list and no Reinit is queued.
TEST_F(RightsRoad, AGroupChangeWithoutAnswerStopsAndKeepsTheTasks)
{
    platform.script_statuses("HEAD", "/api/folder/{id}", {500});

    EXPECT_FALSE(worker.changeGroupForUser(command(E::ModUser, "5005", 0)));

    EXPECT_EQ(2, TaskManager::getInstance()->getTaskList().size());
    EXPECT_TRUE(manager->remoteEvents().isEmpty());
}

} // namespace

} // namespace RUVED_UNITY_ID
