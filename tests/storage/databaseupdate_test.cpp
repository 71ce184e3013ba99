/*
 * Tests how databaseupdate brings the config, folder cache and state cache databases of an older
 * install up to the current schema. The fixture builds the three files in a temporary directory, a
 * test then changes the stored version or damages a file, and run() performs one complete start.
 * The outcome is read from the return code, the updated flag, the printed text and the tables
 * themselves. The files on disk carry the state from one run to the next.
 */
#include "MiscClasses/internationalizationmanager.h"
#include "resources/resources_init.h"
#include "storage/databaseaccess.h"
#include "storage/databaseupdate.h"
#include "tests/support/sqlite_helpers.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;

namespace {

// Rows (1,10) and (1,12) agree in task, guid, name and parent, so the 2.1.5 step keeps the higher
// id, 12. Row (2,12) belongs to another task and stays. Ids 20 and 21 are twins too and leave 21,
// while 30 has none. DEDUPLICATED below holds this outcome, so change the two together.
const char* const DUPLICATE_REMOTE_FILES =
    "CREATE TABLE RemoteFiles (task_id INTEGER, id INT, guid TEXT, name TEXT, parent_id INT);"
    "INSERT INTO RemoteFiles VALUES (1, 10, 'g1', 'a.txt', 5);"
    "INSERT INTO RemoteFiles VALUES (1, 12, 'g1', 'a.txt', 5);"
    "INSERT INTO RemoteFiles VALUES (2, 12, 'g1', 'a.txt', 5);"
    "INSERT INTO RemoteFiles VALUES (1, 20, '', 'b.txt', 5);"
    "INSERT INTO RemoteFiles VALUES (1, 21, '', 'b.txt', 5);"
    "INSERT INTO RemoteFiles VALUES (1, 30, '', 'c.txt', 6);";

// gtest builds a new fixture object for each test, so the directory and the fake home are not
// shared between tests.
class DatabaseUpdate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        init_ruved_resources();
        internationalizationmanager::get_instance()->load_static_langs();
        config = dir.child("config.db");
        folders = dir.child("folderscache.db");
        states = dir.child("statescache.db");
        ASSERT_TRUE(databaseaccess::init_config_db(config));
        SqliteFile f(folders);
        ASSERT_EQ(f.exec(DUPLICATE_REMOTE_FILES), SQLITE_OK);
        SqliteFile s(states);
        ASSERT_EQ(s.exec("CREATE TABLE state (path TEXT)"), SQLITE_OK);
    }

    // Leaves exactly one row in version, whatever was there before. The parts go in as quoted
    // text, so a value that is not a number, such as x, can be stored too.
    void store_version(const std::string& major, const std::string& minor, const std::string& debug)
    {
        SqliteFile c(config);
        ASSERT_EQ(c.exec("DELETE FROM version; INSERT INTO version VALUES ('" + major + "', '" + minor +
                         "', '" + debug + "')"),
                  SQLITE_OK);
    }

    // Builds a new updater on each call, so two calls act like two program starts on the same
    // files.
    int run(bool& updated, std::string* out = nullptr)
    {
        databaseupdate update(config, folders, states);
        // gtest allows one stdout capture at a time, so nothing may leave this function before
        // GetCapturedStdout ends it.
        testing::internal::CaptureStdout();
        const int rc = update.start_update(updated);
        const std::string text = testing::internal::GetCapturedStdout();
        if (out != nullptr)
            *out = text;
        return rc;
    }

    std::vector<std::string> version() const { return SqliteFile(config).rows("SELECT * FROM version"); }
    std::vector<std::string> remote_ids() const
    {
        return SqliteFile(folders).rows("SELECT task_id, id FROM RemoteFiles ORDER BY id, task_id");
    }

    FakeHome home;
    TempDir dir;
    std::string config, folders, states;
};

const std::vector<std::string> ALL_REMOTE = {"1|10", "1|12", "2|12", "1|20", "1|21", "1|30"};
const std::vector<std::string> DEDUPLICATED = {"1|12", "2|12", "1|21", "1|30"};

} // namespace

TEST_F(DatabaseUpdate, StoredVersionsGiveTheirCodes)
{
    struct Case
    {
        const char* major;
        const char* minor;
        const char* debug;
        int code;
        bool updated;
        const char* version_after;
        const std::vector<std::string>* remote_after;
    };
    // Parts are compared as numbers, major first: 2.1.5 is older than 2.1.25 although text order
    // puts 5 above 25, and 2.0.7 is older than 2.1.5 in spite of its debug part. Versions before
    // 2.1.5 lose the duplicates; 2.1.5 and 2.1.24 are past that step and keep them. A start that
    // returns 2, 3 or 4 changes neither the version nor the remote rows.
    const Case cases[] = {
        {"2", "1", "25", 0, false, "2|1|25", &ALL_REMOTE},
        {"2", "1", "26", 3, false, "2|1|26", &ALL_REMOTE},
        {"3", "0", "0", 3, false, "3|0|0", &ALL_REMOTE},
        {"1", "2", "101", 4, false, "1|2|101", &ALL_REMOTE},
        {"2", "1", "4", 0, true, "2|1|25", &DEDUPLICATED},
        {"2", "0", "7", 0, true, "2|1|25", &DEDUPLICATED},
        {"2", "1", "5", 0, true, "2|1|25", &ALL_REMOTE},
        {"2", "1", "24", 0, true, "2|1|25", &ALL_REMOTE},
        {"x", "1", "25", 2, false, "x|1|25", &ALL_REMOTE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.major) + "." + c.minor + "." + c.debug);
        // Every case starts from fresh files.
        for (const std::string& p : {config, folders, states})
            std::remove(p.c_str());
        // gtest has already run SetUp once for this test. The old files must be gone by now, since
        // its plain CREATE TABLE statements fail when the table exists.
        SetUp();
        store_version(c.major, c.minor, c.debug);
        // Starts as the opposite of the expected value, so the check also fails when start_update
        // leaves the flag alone.
        bool updated = !c.updated;
        EXPECT_EQ(run(updated), c.code);
        EXPECT_EQ(updated, c.updated);
        EXPECT_EQ(version(), std::vector<std::string>{c.version_after});
        EXPECT_EQ(remote_ids(), *c.remote_after);
    }
}

// A database of the current version made before the event-number lookup
// index existed gets it at start, and only once; an older one after its steps.
TEST_F(DatabaseUpdate, TheEventNumberIndexIsAddedWhereMissing)
{
    const std::string index_query =
        "SELECT name FROM sqlite_master WHERE type='index' AND name='eventnumber_task_event_idx'";
    // 25 is the current version, so the index has to come without any update step; 24 goes through
    // an update first.
    for (const char* debug : {"25", "24"}) {
        SCOPED_TRACE(debug);
        for (const std::string& p : {config, folders, states})
            std::remove(p.c_str());
        SetUp();
        store_version("2", "1", debug);
        // init_config_db already creates the index, so it is dropped to imitate an older file.
        // Without IF EXISTS the statement fails should the index not be there.
        ASSERT_EQ(SqliteFile(config).exec("DROP INDEX eventnumber_task_event_idx"), SQLITE_OK);
        ASSERT_TRUE(SqliteFile(config).column(index_query).empty());
        bool updated = false;
        EXPECT_EQ(run(updated), 0);
        EXPECT_EQ(SqliteFile(config).column(index_query),
                  std::vector<std::string>{"eventnumber_task_event_idx"});
        EXPECT_EQ(run(updated), 0);
        EXPECT_EQ(SqliteFile(config).column(index_query).size(), 1u);
    }
}

TEST_F(DatabaseUpdate, MissingOrEmptyVersionTableGivesTwo)
{
    bool updated = true;
    {
        SqliteFile c(config);
        ASSERT_EQ(c.exec("DELETE FROM version"), SQLITE_OK);
    }
    EXPECT_EQ(run(updated), 2);
    EXPECT_FALSE(updated);
    {
        SqliteFile c(config);
        ASSERT_EQ(c.exec("DROP TABLE version"), SQLITE_OK);
    }
    // A missing table gives the same code as an empty one, and the folder cache stays untouched.
    EXPECT_EQ(run(updated), 2);
    EXPECT_EQ(remote_ids(), ALL_REMOTE);
}

TEST_F(DatabaseUpdate, UnopenableFileGivesOne)
{
    // SQLite creates a missing file but not a missing directory, so this path cannot be opened.
    databaseupdate update(config, dir.child("missing/folderscache.db"), states);
    bool updated = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(update.start_update(updated), 1);
    EXPECT_NE(
        testing::internal::GetCapturedStdout().find("[ERROR] Impossible d'ouvrir les bases de données !"),
        std::string::npos);
    EXPECT_FALSE(updated);
}

TEST_F(DatabaseUpdate, FailedStepKeepsTheOlderVersionAndRunsAgainNextTime)
{
    store_version("2", "1", "4");
    {
        // The 2.1.5 step works on RemoteFiles, so dropping the table makes that step fail.
        SqliteFile f(folders);
        ASSERT_EQ(f.exec("DROP TABLE RemoteFiles"), SQLITE_OK);
    }
    bool updated = true;
    std::string out;
    EXPECT_EQ(run(updated, &out), 5);
    EXPECT_FALSE(updated);
    EXPECT_NE(out.find("[ERROR] Échec de la mise à jour : 2.1.5"), std::string::npos);
    // The stored version selects the steps of the next start, so it must not move past a step that
    // failed.
    EXPECT_EQ(version(), std::vector<std::string>{"2|1|4"});

    {
        SqliteFile f(folders);
        ASSERT_EQ(f.exec(DUPLICATE_REMOTE_FILES), SQLITE_OK);
    }
    EXPECT_EQ(run(updated, &out), 0);
    EXPECT_TRUE(updated);
    EXPECT_NE(out.find("[INFO] Première mise à jour détectée : 2.1.5"), std::string::npos);
    EXPECT_EQ(version(), std::vector<std::string>{"2|1|25"});
    EXPECT_EQ(remote_ids(), DEDUPLICATED);
}

TEST_F(DatabaseUpdate, UnversionedLayoutRunsEveryStepInOrder)
{
    for (const std::string& p : {config, folders, states})
        std::remove(p.c_str());
    {
        SqliteFile c(config);
        ASSERT_EQ(
            c.exec(
                "CREATE TABLE settings (apiHost TEXT, useSsl TEXT, port TEXT, username TEXT, "
                "access_token TEXT, refresh_token TEXT, overlays TEXT, loggingtype TEXT, loggingLevel "
                "TEXT, maxUpload TEXT, maxDownload TEXT, secureCompare TEXT, apipath TEXT, startupLaunch "
                "TEXT, transfersNotifications TEXT, locksNotifications TEXT);"
                "INSERT INTO settings VALUES ('old.host', 'true', '443', 'bob', '', '', 'true', 'console', "
                "'info', '', '', 'false', '', 'true', 'true', 'true');"
                "CREATE TABLE task (localfolder TEXT, remotefolderid TEXT, syncmode TEXT, overridemode "
                "TEXT);"
                "INSERT INTO task VALUES ('/home/bob/Sync', '77', '2', '0');"
                "CREATE TABLE version (major TEXT, minor TEXT, debug TEXT);"
                "INSERT INTO version VALUES ('0', '9', '0');"),
            SQLITE_OK);
    }
    bool updated = true;
    std::string out;
    // The unversioned folder cache has no RemoteFiles table: the last step fails.
    EXPECT_EQ(run(updated, &out), 5);
    std::vector<std::string> applied;
    // Collects the text between each marker and the end of its line. The marker is measured with
    // size() because its accented letter takes more than one byte in UTF-8. Searching on from pos
    // + 1 avoids finding the same match again.
    for (std::size_t pos = out.find("Application de la mise à jour : "); pos != std::string::npos;
         pos = out.find("Application de la mise à jour : ", pos + 1)) {
        const std::size_t start = pos + std::string("Application de la mise à jour : ").size();
        applied.push_back(out.substr(start, out.find('\n', start) - start));
    }
    // 2.1.5 is listed although it fails, because the message is printed for a failing step too.
    EXPECT_EQ(applied, (std::vector<std::string>{"1.0.5", "1.0.9", "1.0.10", "1.1.0", "1.1.3", "1.1.5",
                                                 "1.1.6", "1.2.9", "1.2.42", "1.2.52", "1.2.101", "2.1.5"}));
    // Progress is stored along the way: the eleven steps that worked are kept, and the version is
    // that of the last of them.
    EXPECT_EQ(version(), std::vector<std::string>{"1|2|101"});

    SqliteFile c(config);
    // Host, port and username survive from the old row, while columns it lacked, such as
    // lansyncport, hold the values the steps gave them.
    EXPECT_EQ(
        c.rows("SELECT apiHost, port, accountid, username, helper, bcTrash, osTrash, autoLock, useproxy, "
               "lansyncport, isConfigLocked, rightsenabled FROM settings"),
        std::vector<std::string>{"old.host|443||bob|true|true|false|true|false|30001|false|true"});
    EXPECT_EQ(c.rows("SELECT local_folder, remote_folder_Id, filewatchertype FROM task"),
              std::vector<std::string>{"/home/bob/Sync|77|Automatic"});
    EXPECT_EQ(c.rows("SELECT taskid, initsyncpriority, alreadysync FROM tasksync"),
              std::vector<std::string>{"1|none|true"});
    EXPECT_EQ(c.column("SELECT COUNT(*) FROM pragma_table_info('eventnumber')").at(0), "5");
}

} // namespace RUVED_UNITY_ID
