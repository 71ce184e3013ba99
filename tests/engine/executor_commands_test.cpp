// The platform's commands on real folders and databases: which account each
// command compares and on what, the light re-initialisation, the wipe of
// every task, the script checks and the database check's chain per task.
#include "tests/engine/executor_command_fixture.h"
#include "tests/engine/known_file.h"
#include "tests/support/case_name.h"

#include <QDir>

namespace RUVED_UNITY_ID {

namespace fs = boost::filesystem;
using namespace enginetest;
using ruvedtest::FaultStep;
using ruvedtest::write_file;

namespace {

// One command type with the account it is compared with. The type is a plain number that the
// fixture casts to the event's enum.
struct CommandRow
{
    std::string name;
    int type;
    bool configuredAccount; // else the signed-in one
    bool targetCounts;      // the target may name the account too
    std::string line;       // "" : the report's line, which carries the event
};

// GoogleTest finds this overload by the argument's type and then shows a failing row by its name.
void PrintTo(const CommandRow& row, std::ostream* os)
{
    *os << row.name;
}

class CommandTable : public CommandRoad, public ::testing::WithParamInterface<CommandRow>
{
protected:
    // The report's line quotes the event itself, so it can be built only once the event exists.
    // The other rows carry their fixed text.
    std::string lineFor(const CommandRow& row, const remote_ptr& e) const
    {
        return row.line.empty() ? "[LclE] Evenement ignoré, pas concerné, " + e->toString() : row.line;
    }
    // How many times the event's "not concerned" line was logged by its run.
    std::size_t notConcernedLines(const CommandRow& row, const remote_ptr& e)
    {
        {
            // Clearing the log makes each of a test's runs count its own lines alone. The inner
            // block ends before the worker runs, because the run writes to the same log and must
            // be able to take the lock.
            std::lock_guard<std::mutex> lock(log_mutex);
            log.clear();
        }
        EXPECT_TRUE(worker.processRemoteEvent(e));
        std::size_t exact = 0;
        // The search word is the part shared by "concerné" and "concerne", so it finds both
        // wordings. The comparison of the whole text then decides, and a similar line of another
        // command does not count.
        for (const std::string& text : lines_with("concern"))
            exact += text == lineFor(row, e) ? 1 : 0;
        return exact;
    }
};

// Three runs per row. For Pause, which compares 7001, author 5005 logs the line once, author 7001
// does not, and author "x" with target 7001 does not either. For UploadRequest the last run logs
// it, since its target does not count.
TEST_P(CommandTable, ComparesItsAccountOnAuthorAndWhereAllowedOnTarget)
{
    const CommandRow& row = GetParam();
    const std::string mine = row.configuredAccount ? configured : signedIn;
    // The other real account is used instead of an arbitrary id, so a command that compares the
    // wrong one of the two fails here.
    const std::string other = row.configuredAccount ? signedIn : configured;
    // Generated events: a concerned destructive command is then refused
    // after its comparison, and nothing is wiped, reset or restarted.
    EXPECT_EQ(1u, notConcernedLines(row, command(row.type, other, 42, E::Generated)));
    EXPECT_EQ(0u, notConcernedLines(row, command(row.type, mine, 42, E::Generated)));
    // The author matches neither account, which leaves the target as the only possible reason to
    // be concerned. In the two runs above, target 42 matches neither account.
    EXPECT_EQ(row.targetCounts ? 0u : 1u,
              notConcernedLines(row, command(row.type, "x", std::stoll(mine), E::Generated)));
    EXPECT_TRUE(started().empty());
    // Only the exit is ruled out; other recorded calls, such as pauses, are accepted.
    for (const std::string& call : end->calls())
        EXPECT_NE("exit 0", call);
}

// Types 25 and 26 share this text.
const std::string reinitLine = "[NEvt] L'evenement de generation de log ne nous concerne pas.";

// Where the target does not count, it names something else: the upload request carries a file id
// there, and the light re-initialisation the remote folder of a task.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTable,
    ::testing::Values(
        CommandRow{"Report", 15, false, true, ""},
        CommandRow{"Wipe", 20, true, true,
                   "[NEvt] L'evenement de suppression du contenu local ne nous concerne pas."},
        CommandRow{"UploadRequest", 22, true, false,
                   "[NEvt] L'evenement force d'upload de fichier ne nous concerne pas."},
        CommandRow{"ReinitLight", 25, false, false, reinitLine},
        CommandRow{"ReinitFull", 26, false, true, reinitLine},
        CommandRow{"Restart", 31, false, true,
                   "[NEvt] L'evenement de redemarrage de Brindlecove Ruved ne nous concerne pas."},
        CommandRow{"Pause", 32, true, true, "[NEvt] L'evenement de mise en pause ne nous concerne pas."},
        CommandRow{"TempFiles", 33, true, true,
                   "[NEvt] L'evenement de suppression de fichiers temporaires ne nous concerne pas."}),
    ruvedtest::CaseName());

} // namespace

namespace {

// Two configured tasks, each with a status row and one event stored as done, so that a reset has
// something to change in both databases.
class ReinitLight : public CommandRoad
{
protected:
    void SetUp() override
    {
        CommandRoad::SetUp();
        auto* config = configurationmanager::get_instance();
        first = config->add_task(home.home() + "/task1", 100, syncmode::TwoWays,
                                 brinx::override_mode::NoOverride);
        second = config->add_task(home.home() + "/task2", 200, syncmode::TwoWays,
                                  brinx::override_mode::NoOverride);
        ASSERT_NE(0, first);
        ASSERT_NE(0, second);
        // Id 9 has a status row but no task: it is the leftover that a reset has to clear away.
        for (const int id : {first, second, 9})
            ASSERT_TRUE(db->addTaskStatus(id, "none", true));
        for (const int id : {first, second}) {
            // The task id is added to 700 so that the two stored events have different numbers.
            RemoteEventEntity done = event(700 + id, E::AddFile, 1, 1, id);
            done.setStatus(true);
            ASSERT_TRUE(db->addEvent(done, true));
        }
    }
    std::vector<std::string> taskRows() const
    {
        // Sorted by task id, so index 0 is the first task and index 1 the second. A row reads like
        // "1|none|true" when the first task's id is 1.
        return config->rows("SELECT taskid, initsyncpriority, alreadysync FROM tasksync ORDER BY taskid");
    }
    int first = 0;
    int second = 0;
};

// Target 0 stands for all tasks. Both status rows change from none and true to remote and false,
// the row of id 9 disappears, and the event rows and cached folders go too.
TEST_F(ReinitLight, TargetZeroResetsEveryTaskClearsCachesAndNumbersRunsTheReloadAndExits)
{
    const remote_ptr e = command(E::Reinit, signedIn, 0);
    e->setSpecialType(E::ReinitRemote);
    // The folder must be in the cache beforehand, or its absence after the run would prove
    // nothing. The unique_ptr takes ownership of the object get_folder returns.
    ASSERT_NE(nullptr, std::unique_ptr<FolderInfoCustom>(db->get_folder(workId, task, true)));

    EXPECT_TRUE(worker.processRemoteEvent(e));

    const std::string off = "|remote|false";
    EXPECT_EQ((std::vector<std::string>{std::to_string(first) + off, std::to_string(second) + off}),
              taskRows());
    // Neither the two events stored by SetUp nor the command itself is left in the table.
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(nullptr, std::unique_ptr<FolderInfoCustom>(db->get_folder(workId, task, true)));
    EXPECT_EQ(1u, lines_with("[DBG] Il existe des reliquats de tache de synchronisation.").size());
    EXPECT_EQ(1u, lines_with("[DBG] Direction de la reinitialisation : remote").size());
    // The folder of the program holds a space: the shell gets the script's open file.
    EXPECT_EQ((std::vector<std::string>{"/bin/sh|fd:reload.sh|" + programDir}), started());
    // The recorder's exit returns to its caller, unlike a real one, so the pause after it is
    // recorded as well.
    EXPECT_EQ((std::vector<std::string>{"exit 0", "pause 5000"}), end->calls());
}

// No task is tied to 4242, so the command is consumed with a log line and without a reload or an
// exit.
TEST_F(ReinitLight, ATargetOfNoTaskResumesAndKeepsRunning)
{
    setPaused(false);
    const remote_ptr e = command(E::Reinit, signedIn, 4242);
    e->setSpecialType(E::ReinitBoth);

    EXPECT_TRUE(worker.processRemoteEvent(e));

    EXPECT_EQ(1u, lines_with("[DBG] Aucune tache de synchronisation sur foid=4242").size());
    // The two events stored by SetUp remain, and the command adds no row of its own.
    EXPECT_EQ(2u, rows().size());
    EXPECT_TRUE(started().empty());
    EXPECT_TRUE(end->calls().empty());
}

// Target 200 selects the second task by its remote folder. The first keeps its status, and the
// folder cache survives, unlike with target 0.
TEST_F(ReinitLight, ATargetOfOneTaskResetsOnlyThatTaskAndStoresTheEventDone)
{
    const remote_ptr e = command(E::Reinit, signedIn, 200);
    e->setSpecialType(E::ReinitLocal);

    EXPECT_TRUE(worker.processRemoteEvent(e));

    const std::vector<std::string> rowsNow = taskRows();
    // Two rows and not three: the leftover status of id 9 is removed even when a single task is
    // reset.
    ASSERT_EQ(2u, rowsNow.size());
    EXPECT_NE(std::string::npos, rowsNow[1].find("|local|"));
    EXPECT_NE(std::string::npos, rowsNow[0].find("|none|"));
    EXPECT_TRUE(e->getStatus());
    EXPECT_NE(nullptr, std::unique_ptr<FolderInfoCustom>(db->get_folder(workId, task, true)));
    EXPECT_EQ((std::vector<std::string>{"/bin/sh|fd:reload.sh|" + programDir}), started());
}

// Three task folders with content, their rows and their event numbers.
class Wipe : public CommandRoad
{
protected:
    // The road already provides tasks 1 and 2, so the third is added before the loop gives each of
    // them real files, a configuration row, a status and a stored event.
    void SetUp() override
    {
        CommandRoad::SetUp();
        add_task(3, 300, true);
        for (const int id : {1, 2, 3}) {
            const std::string folder = home.home() + "/task" + std::to_string(id);
            fs::create_directories(folder + "/sub");
            write_file(folder + "/a.txt", "a");
            write_file(folder + "/sub/b.txt", "b");
            // REPLACE keeps the statement from failing if a task already has a row. The remote
            // folder is a hundred times the id, so task 3 gets 300.
            exec("INSERT OR REPLACE INTO task (id, local_folder, remote_folder_Id) VALUES (" +
                 std::to_string(id) + ", '" + folder + "', " + std::to_string(100 * id) + ")");
            ASSERT_TRUE(db->addTaskStatus(id, "none", true));
            RemoteEventEntity done = event(800 + id, E::AddFile, 1, 1, id);
            done.setStatus(true);
            ASSERT_TRUE(db->addEvent(done, true));
        }
    }
    static bool emptyFolder(const std::string& folder)
    {
        // The folder itself must still exist, and a default-constructed iterator marks the end, so
        // equality means no entry. A removed folder gives false, not true.
        return fs::is_directory(folder) && fs::directory_iterator(folder) == fs::directory_iterator();
    }
};

// The author is "x", so the command is accepted through its target alone, which names the
// configured account.
TEST_F(Wipe, EmptiesTheThreeFoldersAndLeavesNoTask)
{
    EXPECT_TRUE(worker.processRemoteEvent(command(E::DelUserContent, "x", std::stoll(configured))));

    for (const int id : {1, 2, 3})
        EXPECT_TRUE(emptyFolder(home.home() + "/task" + std::to_string(id))) << id;
    EXPECT_TRUE(TaskManager::getInstance()->getTaskList().isEmpty());
    EXPECT_EQ(0, config->count("task"));
    EXPECT_EQ(0, config->count("tasksync"));
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(
        1u, lines_with("[NEvt] Commande de suppression du contenu local de l'auteur \"x\" acceptee").size());
}

// The author is the configured account and would be accepted, so the Generated source is the one
// reason for the refusal. The event is still consumed: processRemoteEvent returns true.
TEST_F(Wipe, OnlyTheEventStreamMayOrderIt)
{
    EXPECT_TRUE(worker.processRemoteEvent(command(E::DelUserContent, configured, 0, E::Generated)));

    EXPECT_FALSE(emptyFolder(home.home() + "/task1"));
    EXPECT_EQ(3, TaskManager::getInstance()->getTaskList().size());
    EXPECT_EQ(1u, lines_with("refusee : hors du flux d'evenements").size());
}

// A mode for the restart script and whether the worker is expected to start it.
struct ScriptRow
{
    std::string name;
    int mode; // -1: no script
    bool started;
};

void PrintTo(const ScriptRow& row, std::ostream* os)
{
    *os << row.name;
}

class Scripts : public CommandRoad, public ::testing::WithParamInterface<ScriptRow>
{
};

TEST_P(Scripts, OnlyAScriptNobodyElseMayChangeIsStarted)
{
    const ScriptRow& row = GetParam();
    // SetUp has already written this script with mode 0755, so it is removed first; otherwise the
    // row without a script would still find one.
    fs::remove(programDir + "/reboot.sh");
    if (row.mode >= 0)
        writeScript("reboot.sh", static_cast<mode_t>(row.mode));

    EXPECT_TRUE(worker.processRemoteEvent(command(E::Restart, signedIn, 0)));

    if (row.started) {
        // The shell receives a descriptor path, which the fixture turns into the name written in
        // the script, followed by the program's folder as the script's own argument.
        EXPECT_EQ((std::vector<std::string>{"/bin/sh|fd:reboot.sh|" + programDir}), started());
        // The last pause appears because the recorded exit returns. Without a started script the
        // sequence stops after the first pause.
        EXPECT_EQ((std::vector<std::string>{"pause 5000", "quit", "exit 0", "pause 5000"}), end->calls());
    } else {
        EXPECT_TRUE(started().empty());
        EXPECT_EQ((std::vector<std::string>{"pause 5000"}), end->calls());
    }
    // Recorded as done for the task synchronised once (task 1), not for task 2.
    EXPECT_EQ(1u, rows("WHERE eventid='900'").size());
}

// The write bits decide: 0775 adds the group's and 0757 everyone else's, and both are refused.
// 0500 lets not even the owner write and is still started.
INSTANTIATE_TEST_SUITE_P(Restart, Scripts,
                         ::testing::Values(ScriptRow{"OwnerOnly", 0755, true},
                                           ScriptRow{"ReadOnly", 0500, true},
                                           ScriptRow{"GroupWritable", 0775, false},
                                           ScriptRow{"WorldWritable", 0757, false},
                                           ScriptRow{"Missing", -1, false}),
                         ruvedtest::CaseName());

// Another user who can change the script's way, or the script itself
// between its check and its start, must not get it run.
class ScriptAttacks : public CommandRoad
{
protected:
    // Sends one restart and tells whether the launcher recorded a start. The starts add up from
    // SetUp on, so a second call in the same test would also see those of the first.
    bool restartStartsTheScript()
    {
        EXPECT_TRUE(worker.processRemoteEvent(command(E::Restart, signedIn, 0)));
        return !started().empty();
    }
    // A place outside the program's folder where a test prepares the file that is to take the
    // script's place.
    std::string aside() const { return home.home() + "/aside"; }
};

// The link leads to a script with mode 0755, which would be started if it lay there itself, so the
// link is what causes the refusal.
TEST_F(ScriptAttacks, ALinkPlantedAsTheScriptIsRefused)
{
    fs::create_directories(aside());
    writeScript("reboot.sh", 0755, aside());
    // A link cannot be created over an existing name, so the script from SetUp has to go first.
    fs::remove(programDir + "/reboot.sh");
    fs::create_symlink(aside() + "/reboot.sh", programDir + "/reboot.sh");

    EXPECT_FALSE(restartStartsTheScript());
    EXPECT_EQ(1u, lines_with("[NEvt] Script refuse (a link) : " + programDir + "/reboot.sh").size());
}

TEST_F(ScriptAttacks, ALinkedFolderOnTheWayIsRefused)
{
    fs::create_directories(aside());
    writeScript("reboot.sh", 0755, aside());
    const std::string linked = home.home() + "/linked";
    fs::create_directory_symlink(aside(), linked);
    // Replaces the folder set by SetUp with the link, so the script is a plain file and only the
    // way to it contains a link.
    platform::services().set_program_directory(linked);

    EXPECT_FALSE(restartStartsTheScript());
}

// The script keeps its mode 0755. Write access to the folder is enough to replace a file in it,
// whatever the mode of the file.
TEST_F(ScriptAttacks, AScriptInAFolderOthersMayWriteInIsRefused)
{
    ASSERT_EQ(0, ::chmod(programDir.c_str(), 0777));

    EXPECT_FALSE(restartStartsTheScript());
    EXPECT_EQ(1u, lines_with("Script refuse (folder others may write in)").size());
}

// Giving a folder to another user takes root rights; without them the assertion ends the test
// before the restart.
TEST_F(ScriptAttacks, AScriptUnderAFolderOfAnotherUserIsRefused)
{
    // The folder above the program's folder: its owner could swap the whole way.
    ASSERT_EQ(0, ::chown(home.home().c_str(), 65534, 65534));

    EXPECT_FALSE(restartStartsTheScript());
    EXPECT_EQ(1u, lines_with("Script refuse (folder of another user)").size());
}

// The mode stays 0755 and the folders stay as they were, so ownership of the script alone decides.
// It needs root rights like the test above.
TEST_F(ScriptAttacks, AScriptOfAnotherUserIsRefused)
{
    ASSERT_EQ(0, ::chown((programDir + "/reboot.sh").c_str(), 65534, 65534));

    EXPECT_FALSE(restartStartsTheScript());
}

// The sticky bit in 01777 stops other users from renaming or deleting files they do not own, so
// the script cannot be swapped. Plain 0777 lacks that protection and is refused.
TEST_F(ScriptAttacks, AStickyFolderOthersMayWriteInIsAllowed)
{
    ASSERT_EQ(0, ::chmod(programDir.c_str(), 01777));

    EXPECT_TRUE(restartStartsTheScript());
}

// The swap happens between the check and the start. A rename changes what the path names, while a
// file that is already open keeps its content, so the shell still gets the script that was
// checked.
TEST_F(ScriptAttacks, AScriptSwappedAfterItsCheckIsNotWhatRuns)
{
    fs::create_directories(aside());
    writeScript("reboot.sh", 0755, aside());
    // The second line now says "swapped", so running this file would show as "fd:swapped" in the
    // recorded start.
    ruvedtest::write_file(aside() + "/reboot.sh", "#!/bin/sh\n# swapped\nexit 0\n");
    launcher->before_script_start = [&] { fs::rename(aside() + "/reboot.sh", programDir + "/reboot.sh"); };

    EXPECT_TRUE(restartStartsTheScript());
    EXPECT_EQ((std::vector<std::string>{"/bin/sh|fd:reboot.sh|" + programDir}), started());
    // Confirms that the rename really took place; otherwise the expectation above would pass
    // without testing anything.
    EXPECT_NE(std::string::npos, ruvedtest::read_file(programDir + "/reboot.sh").find("swapped"));
}

// Remote file rows without GUID, repaired one at a time per task.
class DatabaseCheck : public CommandRoad
{
protected:
    void SetUp() override
    {
        CommandRoad::SetUp();
        // Task 2's remote tree holds the same root.
        FolderInfoCustom top;
        top.id = root;
        top.sync_type = FolderInfoCustom::Full;
        ASSERT_TRUE(db->add_folder(&top, 2, false, true, false));
    }
    // Adds a file directly under the root of the given task's remote tree. An empty guid marks the
    // row as needing repair, and a row with "old" already has one.
    void addRemoteRow(long long id, int inTask, const QString& guid)
    {
        FileInfoCustom file;
        file.id = id;
        file.name = "doc" + std::to_string(id) + ".txt";
        file.parent_id = root;
        file.guid = guid;
        ASSERT_TRUE(db->add_file(&file, inTask, false, true));
    }
    std::vector<std::string> guids() const
    {
        // Reads the cache's database file directly, so the test sees what was stored. A row
        // without a GUID ends in a bar, as in "777|1|".
        ruvedtest::SqliteFile cache(db->folders_cache_path());
        return cache.rows("SELECT id, task_id, guid FROM RemoteFiles ORDER BY id");
    }
    std::vector<remote_ptr> queuedChecks() const
    {
        // Returns a copy of the matching events, so a caller may run the worker, which adds to the
        // queue, while going through the list.
        std::vector<remote_ptr> out;
        for (const remote_ptr& e : manager->remoteEvents())
            if (e->getEventType() == E::DatabaseCheck)
                out.push_back(e);
        return out;
    }
    remote_ptr check(int inTask) const
    {
        remote_ptr e(new E(E::Generated));
        e->setEventType(E::DatabaseCheck);
        e->setTaskId(inTask);
        return e;
    }
};

// Were the file's id 10, task 2 would hold versions 8, 10 and 15, with 10 lacking a GUID. The
// check keeps 15, gives it the file's GUID and removes the other two, hence two duplicates in the
// log. Row 777 belongs to task 1 and stays unrepaired.
TEST_F(DatabaseCheck, VersionsAroundTheFileKeepTheNewestAndTheChainOfTaskTwoEnds)
{
    const long long f = static_cast<long long>(
        platform.tree().add_file(static_cast<std::uint64_t>(root), "doc.txt", "content", account.id));
    const std::string guid = platform.tree().node(static_cast<std::uint64_t>(f))->guid;
    addRemoteRow(f - 2, 2, "old");
    addRemoteRow(f, 2, "");
    addRemoteRow(f + 5, 2, "old");
    addRemoteRow(777, 1, "");
    // The version list is written by hand because the platform's tree holds just the middle id,
    // and the test needs one version on each side of it.
    platform.script("GET", "/api/file/{id}/versions",
                    {FaultStep::malformed("[{\"id\":" + std::to_string(f - 2) + "},{\"id\":" +
                                          std::to_string(f) + "},{\"id\":" + std::to_string(f + 5) + "}]")});

    const remote_ptr first = check(2);
    EXPECT_TRUE(worker.processRemoteEvent(first));
    EXPECT_TRUE(first->getStatus());
    EXPECT_EQ((std::vector<std::string>{std::to_string(f + 5) + "|2|" + guid, "777|1|"}), guids());
    EXPECT_EQ(1u, lines_with("[CMF] entree BDD nettoyee , fichier:" + std::to_string(f + 5) +
                             " doublons_supprimes:2")
                      .size());

    // Each check queues the next one for the same task until nothing is left.
    std::set<E*> run{first.data()};
    int links = 1;
    // The limit stops the test if each check goes on queuing another one.
    for (bool more = true; more && links < 10;) {
        more = false;
        for (const remote_ptr& next : queuedChecks()) {
            // The test hands events to the worker itself, so they stay in the queue after their
            // run. The set of pointers keeps them from being run again.
            if (!run.insert(next.data()).second)
                continue;
            EXPECT_EQ(2, next->getTaskId());
            EXPECT_TRUE(worker.processRemoteEvent(next));
            more = true;
            ++links;
        }
    }
    // The first check repairs the file, and the second finds no row left for task 2, looks at the
    // root folders and ends the chain.
    EXPECT_EQ(2, links);
    EXPECT_EQ(1u, lines_with("[CMF] Consultation des dossiers racines").size());
    // Task 1's row is its own chain's business.
    EXPECT_EQ("777|1|", guids().back());
}

// Id 123456 is cached but was not added to the platform's tree. Its row is dropped, and a
// follow-up check for the same task is queued so that further rows get their turn.
TEST_F(DatabaseCheck, AFileGoneFromThePlatformLosesItsRowAndTheCheckGoesOn)
{
    addRemoteRow(123456, 2, "");

    const remote_ptr e = check(2);
    EXPECT_TRUE(worker.processRemoteEvent(e));

    EXPECT_TRUE(guids().empty());
    EXPECT_EQ(1u, lines_with("[CMF] fichier supprime, suppression de la BDD, fichier:123456").size());
    ASSERT_EQ(1u, queuedChecks().size());
    EXPECT_EQ(2, queuedChecks().front()->getTaskId());
}

// A server error is no proof that the file is gone. The row therefore stays, the event is not
// marked done, and no next check is queued, since this same event is to be tried again.
TEST_F(DatabaseCheck, AnUnansweredGuidRequestLeavesTheEventForLater)
{
    addRemoteRow(123456, 2, "");
    platform.script_always("GET", "/api/file/{id}", FaultStep::answer(500));

    const remote_ptr e = check(2);
    EXPECT_FALSE(worker.processRemoteEvent(e));

    EXPECT_FALSE(e->getStatus());
    EXPECT_EQ(1u, guids().size());
    EXPECT_TRUE(queuedChecks().empty());
    EXPECT_EQ(1u, lines_with("[CMF] la requete de GUID a echoue, fichier:123456 code:500").size());
}

// The newest version the platform lists has no row in the cache (the file
// changed since it was cached): the row found is repaired and the chain ends.
TEST_F(DatabaseCheck, ANewestVersionMissingFromTheCacheLeavesTheGuidOnTheRowFoundAndTheChainEnds)
{
    const long long f = static_cast<long long>(
        platform.tree().add_file(static_cast<std::uint64_t>(root), "doc.txt", "content", account.id));
    const std::string guid = platform.tree().node(static_cast<std::uint64_t>(f))->guid;
    addRemoteRow(f, 2, "");
    // The platform names a newer version, 40 above the cached id, that has no row in the cache.
    platform.script("GET", "/api/file/{id}/versions",
                    {FaultStep::malformed("[{\"id\":" + std::to_string(f) +
                                          "},{\"id\":" + std::to_string(f + 40) + "}]")});

    const remote_ptr first = check(2);
    EXPECT_TRUE(worker.processRemoteEvent(first));
    EXPECT_TRUE(first->getStatus());
    // The GUID goes to the row that exists; no row is created for the newer version, and no
    // duplicate is removed.
    EXPECT_EQ(std::vector<std::string>{std::to_string(f) + "|2|" + guid}, guids());
    EXPECT_EQ(1u,
              lines_with("[CMF] entree BDD nettoyee , fichier:" + std::to_string(f) + " doublons_supprimes:0")
                  .size());

    // The next check finds nothing left to repair.
    const std::vector<remote_ptr> next = queuedChecks();
    ASSERT_EQ(1u, next.size());
    EXPECT_TRUE(worker.processRemoteEvent(next.front()));
    // The one event counted is the check just run, which stays in the queue. A longer chain would
    // make it two.
    EXPECT_EQ(1u, queuedChecks().size());
    EXPECT_EQ(1u, lines_with("[CMF] Consultation des dossiers racines").size());
}

// A forced upload needs the file's place in the task's local tree; a file
// known to the cache alone gives no path and nothing to upload.
struct UploadRow
{
    std::string name;
    bool inLocalTree;
    std::vector<std::string> queued; // "type|path" of the local queue
    // Empty when no particular log line is expected.
    std::string line;
};

void PrintTo(const UploadRow& row, std::ostream* os)
{
    *os << row.name;
}

class UploadRequest : public CommandRoad, public ::testing::WithParamInterface<UploadRow>
{
};

// Both rows put the file in the cache, so its task is found either way. The difference is whether
// a local path can be worked out from the tree. The command counts as done in both cases, even
// when nothing is queued.
TEST_P(UploadRequest, QueuesTheFileOnlyWhereItsLocalPathIsKnown)
{
    const UploadRow& row = GetParam();
    const std::string path = base + "/Work/report.txt";
    auto file = std::make_unique<FileInfoCustom>();
    file->id = 4242;
    file->name = "report.txt";
    file->parent_id = workId;
    if (row.inLocalTree)
        recordKnownFile(task, path, std::move(file));
    else
        ASSERT_TRUE(db->add_file(file.get(), task, true, true));
    ASSERT_EQ(task, db->getTaskIdFromFileId(4242));

    const remote_ptr e = command(E::UploadRequest, configured, 4242);
    EXPECT_TRUE(worker.processRemoteEvent(e));

    EXPECT_TRUE(e->getStatus());
    std::vector<std::string> queued;
    for (const local_ptr& l : manager->localEvents())
        queued.push_back(std::to_string(l->getEventType()) + "|" + l->getSourcePath());
    std::vector<std::string> expected;
    // The table cannot know the temporary folder, so the path is added here: "8|" becomes "8|"
    // followed by the full path of report.txt.
    for (const std::string& entry : row.queued)
        expected.push_back(entry.empty() ? entry : entry + path);
    EXPECT_EQ(expected, queued);
    if (!row.line.empty()) {
        EXPECT_EQ(1u, lines_with(row.line).size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, UploadRequest,
    ::testing::Values(UploadRow{"FileInTheLocalTree", true, {"8|"}, ""},
                      UploadRow{"FileOnlyInTheCache",
                                false,
                                {},
                                "[DBG] Impossible de trouver le chemin local du fichier pour l'evenement "
                                "d'upload force de fichier fiid=4242"}),
    ruvedtest::CaseName());

// The root check compares the platform's company folders with the local tree of task 2 and queues
// one event for each that differs.
TEST_F(DatabaseCheck, FoldersOfTheCompanySpaceMissingOrMisplacedInTheCacheAreQueued)
{
    // Two company spaces on the platform; task 2's local tree holds the
    // second one, under its own root instead of the company space.
    const auto missing = static_cast<long long>(platform.tree().add_root("9", "Direction"));
    const auto misplaced = static_cast<long long>(platform.tree().add_root("9", "Ventes"));
    ASSERT_TRUE(platform.tree().set_flags(static_cast<std::uint64_t>(missing), 2));
    ASSERT_TRUE(platform.tree().set_flags(static_cast<std::uint64_t>(misplaced), 2));
    add_local_folder(2, misplaced);

    const remote_ptr e = check(2);
    EXPECT_TRUE(worker.processRemoteEvent(e));

    EXPECT_TRUE(e->getStatus());
    std::vector<std::string> queued;
    // Each event is reduced to type, task, target and parent, so one comparison covers everything
    // that matters.
    for (const remote_ptr& r : manager->remoteEvents())
        queued.push_back(std::to_string(r->getEventType()) + "|" + std::to_string(r->getTaskId()) + "|" +
                         std::to_string(r->getTargetId()) + "|" + std::to_string(r->getParentId()));
    // Sorted so that the test does not depend on the order in which the two folders are found.
    std::sort(queued.begin(), queued.end());
    const std::string company = std::to_string(COMPANY);
    // Type 6 is queued for the folder the cache lacks and type 7 for the one under the wrong
    // parent. Both name the company space as the parent.
    EXPECT_EQ((std::vector<std::string>{"6|2|" + std::to_string(missing) + "|" + company,
                                        "7|2|" + std::to_string(misplaced) + "|" + company}),
              queued);
    EXPECT_EQ(1u, lines_with("[CMF] Un dossier racine est mal plac?").size());
}

// The first report is concerned through its author and the second through its target. Both are
// sent silently, but the outcome is notified for the automatic one alone.
TEST_F(CommandRoad, AReportRequestedIsSentAsRequestedAndAnAutomaticOneIsAccountedFor)
{
    const remote_ptr requested = command(E::Report, signedIn, 0);
    requested->setSpecialType(E::BugReport);
    EXPECT_TRUE(worker.processRemoteEvent(requested));
    const remote_ptr automatic = command(E::Report, "x", std::stoll(signedIn));
    // Makes the second sending fail, so the single false in the notified list can only come from
    // the automatic report.
    report->answer = false;
    EXPECT_TRUE(worker.processRemoteEvent(automatic));

    EXPECT_EQ((std::vector<std::string>{"silent|requested|", "silent|automatic|"}), report->sent);
    EXPECT_EQ(std::vector<bool>{false}, report->notified);
}

// The account matches, so the user's setting is what stops the report. The event is consumed with
// its own log line and is not kept for later.
TEST_F(CommandRoad, AReportRefusedByTheUserSendsNothing)
{
    configurationmanager::get_instance()->set_accept_reports(false);
    const remote_ptr e = command(E::Report, signedIn, 0);

    EXPECT_TRUE(worker.processRemoteEvent(e));

    EXPECT_TRUE(report->sent.empty());
    EXPECT_EQ(1u, lines_with("[LclE] Evenement ignoré, refus utilisateur, " + e->toString()).size());
}

// With nobody signed in, both the account and the author are empty and a plain comparison would
// call them equal. An empty account must therefore match nobody, or such an event would restart
// the program.
TEST_F(CommandRoad, NobodySignedInConcernsNoCommandEvenWithoutAuthor)
{
    setSignedInAccount("");

    EXPECT_TRUE(worker.processRemoteEvent(command(E::Restart, "", 0)));

    EXPECT_EQ(
        1u,
        lines_with("[NEvt] L'evenement de redemarrage de Brindlecove Ruved ne nous concerne pas.").size());
    EXPECT_TRUE(started().empty());
    EXPECT_TRUE(end->calls().empty());
}

} // namespace

} // namespace RUVED_UNITY_ID
