/*
 * These tests pin down how the configuration is stored and read back through databaseaccess. Each
 * fixture test gets a fresh database in a temporary directory and works through one open handle,
 * while a second connection looks at the raw columns or alters them behind the facade's back. A
 * record is checked in both directions: what set_config writes as text, and what get_config
 * accepts, replaces by a default or rejects as a whole. Named properties, waiting on a lock and
 * file permissions are covered too.
 */
#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "resources/resources_init.h"
#include "storage/databaseaccess.h"
#include "storage/dblog.h"
#include "tests/support/dblog_watch.h"
#include "tests/support/foreign_lock.h"
#include "tests/support/sqlite_helpers.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;

namespace {

class ConfigDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        init_ruved_resources();
        internationalizationmanager::get_instance()->load_static_langs();
        path = dir.child("config.db");
        // init_config_db works from the path and builds the tables; the handle used by the tests
        // is opened afterwards, on a database that already has its schema.
        ASSERT_TRUE(databaseaccess::init_config_db(path));
        db = databaseaccess::open_database(path);
        ASSERT_NE(db, nullptr);
    }
    void TearDown() override { databaseaccess::close_database(db); }

    bool logged(dblog::level lvl, const std::string& text) const { return watch.has(lvl, text); }

    static userconfig full_config()
    {
        // Many values differ from the stored defaults, such as port 8443 instead of 443, so a
        // column lost on the way cannot pass by falling back to its default. Quotes, accents and a
        // percent sign in the texts show that values are stored literally.
        userconfig c;
        c.apiHost = "drive.example.org";
        c.useSsl = false;
        c.port = 8443;
        c.accountid = "acc-42";
        c.username = "jeanne";
        c.firstname = QString::fromUtf8("Jeanne-Éloïse");
        c.lastname = QStringLiteral("O'Hara \"Q\"");
        c.email = QStringLiteral("j@example.org");
        c.access_token = "access-token-value";
        c.refresh_token = "refresh-token-value";
        c.helper = false;
        c.logToConsole = false;
        c.logFile = "/var/log/ruved.txt";
        c.loggingLevel = LoggingLevel::WARN;
        c.limitUpload = true;
        c.maxUpload = 250;
        c.limitDownload = true;
        c.maxDownload = 1500;
        c.secureCompare = true;
        c.startupLaunch = false;
        c.transfersNotifications = false;
        c.locksNotifications = false;
        c.acceptReports = false;
        c.bcTrash = false;
        c.osTrash = true;
        c.autoLock = false;
        c.isConfigLocked = true;
        c.rightsenabled = false;
        c.proxy.useproxy = true;
        c.proxy.proxyauto = true;
        c.proxy.proxyhost = "proxy.lan";
        c.proxy.proxyport = 3128;
        c.proxy.proxytype = userconfig::ProxyConfig::Socks5Hostname;
        c.proxy.proxyuser = "puser";
        c.proxy.proxypass = "p\"a's%s";
        c.lan.lansyncstatus = 3;
        c.lan.usemulticast = false;
        c.lan.multicastaddress = "239.1.2.3";
        c.lan.lansyncport = 40000;
        syncjob job;
        job.local_folder = "/home/u/Brindlecove Ruved";
        // Larger than 4294967295, so an id cut to 32 bits anywhere between saving and loading
        // would fail the comparison.
        job.remote_folder_id = 6000000001LL;
        job.sync_mode = syncmode::OneWayFromServer;
        job.override_mode = brinx::override_mode::OverrideAuto;
        c.tasks.push_back(job);
        return c;
    }

    // Saves a valid record, then changes one stored column.
    std::unique_ptr<userconfig> load_with(const std::string& column, const char* value)
    {
        userconfig c = full_config();
        // Saving the full record again replaces the row, which wipes the change made by an earlier
        // call. Cases can therefore run one after another on the same database.
        EXPECT_TRUE(databaseaccess::set_config(&c, db));
        SqliteFile check(path);
        sqlite3_stmt* stmt = nullptr;
        // A column name cannot be a bound parameter, so it is joined into the text; the value is
        // bound. There is no WHERE clause because the settings table holds a single row.
        sqlite3_prepare_v2(check.db(), ("UPDATE settings SET " + column + "=?").c_str(), -1, &stmt, nullptr);
        // A null pointer stores SQL NULL, which is a different case from "": for instance, both
        // make an apiHost fail, while a NULL firstname loads as empty.
        if (value == nullptr)
            sqlite3_bind_null(stmt, 1);
        else
            sqlite3_bind_text(stmt, 1, value, -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
        // Lines logged while saving are dropped, so what the watch holds afterwards comes from the
        // load alone.
        watch.clear();
        return databaseaccess::get_config(db);
    }

    TempDir dir;
    std::string path;
    sqlite3* db = nullptr;
    DbLogWatch watch;
};

void expect_same(const userconfig& a, const userconfig& b)
{
    // Fields are compared one by one, so a failure names the field. Task ids are left out on
    // purpose: the database assigns them, and the saved record does not know them.
    EXPECT_EQ(a.apiHost, b.apiHost);
    EXPECT_EQ(a.useSsl, b.useSsl);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.accountid, b.accountid);
    EXPECT_EQ(a.username, b.username);
    EXPECT_EQ(a.firstname, b.firstname);
    EXPECT_EQ(a.lastname, b.lastname);
    EXPECT_EQ(a.email, b.email);
    EXPECT_EQ(a.access_token, b.access_token);
    EXPECT_EQ(a.refresh_token, b.refresh_token);
    EXPECT_EQ(a.helper, b.helper);
    EXPECT_EQ(a.logToConsole, b.logToConsole);
    EXPECT_EQ(a.logFile, b.logFile);
    EXPECT_EQ(a.loggingLevel, b.loggingLevel);
    EXPECT_EQ(a.limitUpload, b.limitUpload);
    EXPECT_EQ(a.maxUpload, b.maxUpload);
    EXPECT_EQ(a.limitDownload, b.limitDownload);
    EXPECT_EQ(a.maxDownload, b.maxDownload);
    EXPECT_EQ(a.secureCompare, b.secureCompare);
    EXPECT_EQ(a.startupLaunch, b.startupLaunch);
    EXPECT_EQ(a.transfersNotifications, b.transfersNotifications);
    EXPECT_EQ(a.locksNotifications, b.locksNotifications);
    EXPECT_EQ(a.acceptReports, b.acceptReports);
    EXPECT_EQ(a.bcTrash, b.bcTrash);
    EXPECT_EQ(a.osTrash, b.osTrash);
    EXPECT_EQ(a.autoLock, b.autoLock);
    EXPECT_EQ(a.isConfigLocked, b.isConfigLocked);
    EXPECT_EQ(a.rightsenabled, b.rightsenabled);
    EXPECT_EQ(a.proxy.useproxy, b.proxy.useproxy);
    EXPECT_EQ(a.proxy.proxyauto, b.proxy.proxyauto);
    EXPECT_EQ(a.proxy.proxyhost, b.proxy.proxyhost);
    EXPECT_EQ(a.proxy.proxyport, b.proxy.proxyport);
    EXPECT_EQ(a.proxy.proxytype, b.proxy.proxytype);
    EXPECT_EQ(a.proxy.proxyuser, b.proxy.proxyuser);
    EXPECT_EQ(a.proxy.proxypass, b.proxy.proxypass);
    EXPECT_EQ(a.lan.lansyncstatus, b.lan.lansyncstatus);
    EXPECT_EQ(a.lan.usemulticast, b.lan.usemulticast);
    EXPECT_EQ(a.lan.multicastaddress, b.lan.multicastaddress);
    EXPECT_EQ(a.lan.lansyncport, b.lan.lansyncport);
    // ASSERT rather than EXPECT: with different sizes the loop would index past the end of
    // b.tasks.
    ASSERT_EQ(a.tasks.size(), b.tasks.size());
    for (std::size_t i = 0; i < a.tasks.size(); ++i) {
        EXPECT_EQ(a.tasks[i].local_folder, b.tasks[i].local_folder);
        EXPECT_EQ(a.tasks[i].remote_folder_id, b.tasks[i].remote_folder_id);
        EXPECT_EQ(a.tasks[i].sync_mode, b.tasks[i].sync_mode);
        EXPECT_EQ(a.tasks[i].override_mode, b.tasks[i].override_mode);
    }
}

} // namespace

TEST_F(ConfigDb, InitCreatesEveryTableAndTheVersionRow)
{
    SqliteFile check(path);
    // Ordering by rowid lists the objects as they were created. SQLite itself adds
    // sqlite_autoindex_task_1 for a uniqueness constraint on task, and sqlite_sequence for an
    // AUTOINCREMENT key, so a change to either constraint alters this list.
    EXPECT_EQ(check.column("SELECT name FROM sqlite_master ORDER BY rowid"),
              (std::vector<std::string>{"settings", "task", "sqlite_autoindex_task_1", "sqlite_sequence",
                                        "SyncFolders", "eventnumber", "property", "version", "tasksync",
                                        "eventnumber_taskid_idx", "eventnumber_task_event_idx"}));
    EXPECT_EQ(check.rows("SELECT * FROM version"), std::vector<std::string>{"2|1|25"});
    // A second run fails at its first statement and adds nothing.
    EXPECT_FALSE(databaseaccess::init_config_db(path));
    EXPECT_EQ(check.count("version"), 1);
}

TEST_F(ConfigDb, FullRecordRoundTripWithProxyLanAndTasks)
{
    const userconfig saved = full_config();
    ASSERT_TRUE(databaseaccess::set_config(&saved, db));
    const std::unique_ptr<userconfig> loaded = databaseaccess::get_config(db);
    ASSERT_TRUE(loaded);
    expect_same(saved, *loaded);
    // The task was saved without an id, so a value other than 0 shows that the load picked up the
    // one given by the database.
    EXPECT_NE(loaded->tasks.at(0).id, 0);

    // Secrets at rest keep their Base64 form; the password never shows in clear.
    SqliteFile check(path);
    EXPECT_EQ(check.rows("SELECT access_token, refresh_token, proxypass FROM settings"),
              std::vector<std::string>{"YWNjZXNzLXRva2VuLXZhbHVl|cmVmcmVzaC10b2tlbi12YWx1ZQ==|cCJhJ3Mlcw=="});
    // One column serves both log settings: with logToConsole off, loggingtype holds the file path.
    // The level is stored as a word and the proxy type as its number.
    EXPECT_EQ(check.rows("SELECT maxUpload, maxDownload, loggingtype, loggingLevel, proxytype FROM settings"),
              std::vector<std::string>{"250|1500|/var/log/ruved.txt|warning|5"});

    // Saving again replaces the row: still one row, same content.
    ASSERT_TRUE(databaseaccess::set_config(loaded.get(), db));
    // This save passes the loaded record, whose task already has an id. The task table must also
    // stay at one row, so tasks are replaced and not appended.
    EXPECT_EQ(check.count("settings"), 1);
    EXPECT_EQ(check.count("task"), 1);
    expect_same(saved, *databaseaccess::get_config(db));
}

TEST_F(ConfigDb, DefaultRecordIsStoredInItsDocumentedForm)
{
    userconfig c;
    // A host and at least one task are the minimum for a record that can be loaded again; without
    // either, get_config returns null.
    c.apiHost = "host";
    syncjob job;
    job.local_folder = "/f";
    c.tasks.push_back(job);
    ASSERT_TRUE(databaseaccess::set_config(&c, db));
    SqliteFile check(path);
    // Limits that are off read back as blank, not as 0. The difference matters, because a stored
    // "0" is an invalid speed and would make the whole load fail.
    EXPECT_EQ(
        check.rows("SELECT useSsl, port, access_token, refresh_token, loggingtype, loggingLevel, maxUpload, "
                   "maxDownload, apipath, proxyport, proxytype, proxypass, lansyncstatus, usemulticast, "
                   "multicastaddress, lansyncport FROM settings"),
        std::vector<std::string>{"true|443|||console|debug||||0|1||1|true|239.255.0.1|30001"});
    const auto loaded = databaseaccess::get_config(db);
    ASSERT_TRUE(loaded);
    expect_same(c, *loaded);
}

TEST_F(ConfigDb, LimitsAreWrittenWithSixSignificantDigits)
{
    userconfig c = full_config();
    // A fractional limit is rounded when written: 1234567.8 becomes 1.23457e+06, which loads as
    // 1234570. That is why this test does not expect the saved value back.
    c.maxUpload = 1234567.8;
    ASSERT_TRUE(databaseaccess::set_config(&c, db));
    SqliteFile check(path);
    EXPECT_EQ(check.column("SELECT maxUpload FROM settings").at(0), "1.23457e+06");
    EXPECT_EQ(databaseaccess::get_config(db)->maxUpload, 1234570);
}

TEST_F(ConfigDb, WholeLimitsAboveAMillionKeepEveryDigit)
{
    userconfig c = full_config();
    c.limitUpload = true;
    // Whole values must not take the six-digit form: 1001 * 1024 = 1025024 would come back as
    // 1025020. The download limit, 5120001024, also goes past 32 bits.
    c.maxUpload = 1001.0 * 1024;
    c.limitDownload = true;
    c.maxDownload = 5000001.0 * 1024;
    ASSERT_TRUE(databaseaccess::set_config(&c, db));
    SqliteFile check(path);
    EXPECT_EQ(check.rows("SELECT maxUpload, maxDownload FROM settings"),
              std::vector<std::string>{"1025024|5120001024"});
    EXPECT_EQ(databaseaccess::get_config(db)->maxUpload, 1025024);
    EXPECT_EQ(databaseaccess::get_config(db)->maxDownload, 5120001024.0);
}

TEST_F(ConfigDb, InvalidStoredValuesFailTheWholeLoad)
{
    struct Case
    {
        const char* column;
        const char* value;
        dblog::level level;
        const char* line; // nullptr: no line of its own
    };
    // One bad column is enough to lose the record. Booleans are case-sensitive, so "True" fails;
    // the port must fit 1 to 65535, with 0 and 70000 both refused. The log level is lowered before
    // it is checked, hence "verbose" in the message for "Verbose".
    const Case cases[] = {
        {"useSsl", "True", dblog::fatal, nullptr},
        {"osTrash", "", dblog::fatal, nullptr},
        {"port", "0", dblog::fatal, "[SQL] Le port distant \"0\" est invalide."},
        {"port", "70000", dblog::fatal, "[SQL] Le port distant \"70000\" est invalide."},
        {"port", "abc", dblog::fatal, nullptr},
        {"maxUpload", "-5", dblog::fatal, "[SQL] La vitesse maximale d'envoi \"-5\" est invalide."},
        {"maxUpload", "0", dblog::fatal, "[SQL] La vitesse maximale d'envoi \"0\" est invalide."},
        {"maxDownload", "fast", dblog::fatal,
         "[SQL] La vitesse maximale de téléchargement \"fast\" est invalide."},
        {"lansyncport", "", dblog::fatal, nullptr},
        {"lansyncport", "0", dblog::fatal, nullptr},
        {"lansyncport", "70000", dblog::fatal, nullptr},
        {"proxyport", "x", dblog::fatal, nullptr},
        {"loggingLevel", "Verbose", dblog::fatal, "[SQL] Le niveau de log \"verbose\" n'est pas valide."},
        {"apiHost", "", dblog::fatal, "[SQL] Le serveur de l'API n'a pas été défini."},
        {"apiHost", nullptr, dblog::fatal, "[SQL] Le serveur de l'API n'a pas été défini."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + "=" + (c.value ? c.value : "NULL"));
        EXPECT_EQ(load_with(c.column, c.value), nullptr);
        // Where no line is expected the watch must be completely empty, so a message added to one
        // of those failures breaks the test until its text is listed in the table.
        if (c.line != nullptr)
            EXPECT_TRUE(logged(c.level, c.line));
        else
            EXPECT_EQ(watch.size(), 0u);
    }
}

TEST_F(ConfigDb, LenientStoredValuesLoad)
{
    // Unlike the API port and the LAN port, the proxy port has no upper bound at 65535; it only
    // has to be a number or empty.
    auto loaded = load_with("proxyport", "70000");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->proxy.proxyport, 70000u);

    // Empty text in these three columns falls back to the default: port 0, type 1, status 1. An
    // empty lansyncport, by contrast, fails the load.
    loaded = load_with("proxyport", "");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->proxy.proxyport, 0u);
    loaded = load_with("proxytype", "");
    EXPECT_EQ(loaded->proxy.proxytype, 1u);
    loaded = load_with("lansyncstatus", "");
    EXPECT_EQ(loaded->lan.lansyncstatus, 1u);

    // The exponent form has to be readable because large fractional limits are written that way.
    loaded = load_with("maxUpload", "1.5e+06");
    EXPECT_TRUE(loaded->limitUpload);
    EXPECT_EQ(loaded->maxUpload, 1500000);
    // The saved record had the limit on at 250, so the flag seen here follows from the column
    // being empty.
    loaded = load_with("maxUpload", "");
    EXPECT_FALSE(loaded->limitUpload);
    EXPECT_EQ(loaded->maxUpload, 0);

    // Only the exact word "console" selects the console. Another spelling, even just a capital
    // letter, is taken as the name of a log file.
    loaded = load_with("loggingtype", "Console");
    EXPECT_FALSE(loaded->logToConsole);
    EXPECT_EQ(loaded->logFile, "Console");
    loaded = load_with("loggingtype", "console");
    EXPECT_TRUE(loaded->logToConsole);
    EXPECT_EQ(loaded->logFile, "");
    // Log levels ignore case, in contrast to loggingtype above.
    loaded = load_with("loggingLevel", "DEBUG");
    EXPECT_EQ(loaded->loggingLevel, LoggingLevel::DEBUG);

    loaded = load_with("firstname", nullptr);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->firstname.isEmpty());
    loaded = load_with("proxypass", "");
    EXPECT_EQ(loaded->proxy.proxypass, "");
}

TEST_F(ConfigDb, EmptyTaskTableOrMissingRowLoadsAsNull)
{
    // No settings row has been written yet, and the load answers null.
    EXPECT_EQ(databaseaccess::get_config(db), nullptr);
    userconfig c = full_config();
    // The save succeeds without tasks, but the record cannot be loaded: callers get the same null
    // as for an absent configuration.
    c.tasks.clear();
    ASSERT_TRUE(databaseaccess::set_config(&c, db));
    EXPECT_EQ(databaseaccess::get_config(db), nullptr);
    EXPECT_FALSE(databaseaccess::set_config(nullptr, db));
}

TEST_F(ConfigDb, OwnerIdAndDelete)
{
    // An absent row gives an empty string, and so does a deleted one below, so callers cannot tell
    // the two apart.
    EXPECT_TRUE(databaseaccess::getOwnerId(db).isEmpty());
    userconfig c = full_config();
    ASSERT_TRUE(databaseaccess::set_config(&c, db));
    EXPECT_EQ(databaseaccess::getOwnerId(db), QStringLiteral("acc-42"));
    EXPECT_TRUE(databaseaccess::delete_config(db));
    EXPECT_TRUE(databaseaccess::getOwnerId(db).isEmpty());
}

TEST_F(ConfigDb, PropertiesKeepOneRowPerName)
{
    // Both variables start with the opposite of what is expected. The call returns true because
    // the query worked, reports the missing row through found, and leaves value untouched.
    std::string value = "unchanged";
    bool found = true;
    EXPECT_TRUE(databaseaccess::get_property("disconnectmode", value, found, db));
    EXPECT_FALSE(found);
    EXPECT_EQ(value, "unchanged");

    ASSERT_TRUE(databaseaccess::set_property("disconnectmode", "true", db));
    ASSERT_TRUE(databaseaccess::set_property("disconnectmode", "true", db));
    // Pasted between double quotes in a statement, this name would close the string and add a
    // condition true for each row. Bound as a value, it is just an unusual name.
    const std::string odd_name = "name\" OR \"1\"=\"1";
    ASSERT_TRUE(databaseaccess::set_property(odd_name, "va'l\"ue%", db));
    SqliteFile check(path);
    // Three writes, two rows: the repeated "disconnectmode" replaced its first entry.
    EXPECT_EQ(check.count("property"), 2);
    EXPECT_TRUE(databaseaccess::get_property("disconnectmode", value, found, db));
    EXPECT_TRUE(found);
    EXPECT_EQ(value, "true");
    EXPECT_TRUE(databaseaccess::get_property(odd_name, value, found, db));
    EXPECT_EQ(value, "va'l\"ue%");

    ASSERT_TRUE(databaseaccess::delete_property("disconnectmode", db));
    EXPECT_TRUE(databaseaccess::get_property("disconnectmode", value, found, db));
    EXPECT_FALSE(found);
    EXPECT_EQ(check.count("property"), 1);
}

TEST_F(ConfigDb, ValuesThatLookLikeSqlTouchNoOtherRow)
{
    ASSERT_TRUE(databaseaccess::set_property("a", "1", db));
    ASSERT_TRUE(databaseaccess::set_property("b", "2", db));
    // Written into the statement text, name=name would match every row.
    ASSERT_TRUE(databaseaccess::set_property("name", "id", db));
    // No property is called "value", though a column is. Nothing may be removed, and deleting an
    // absent name still counts as success.
    ASSERT_TRUE(databaseaccess::delete_property("value", db));
    SqliteFile check(path);
    EXPECT_EQ(check.rows("SELECT name, value FROM property ORDER BY rowid"),
              (std::vector<std::string>{"a|1", "b|2", "name|id"}));
}

TEST_F(ConfigDb, PropertyWriteWaitsOutAForeignLock)
{
    ForeignLock lock(path, "BEGIN EXCLUSIVE");
    // set_property blocks while the lock is held, so it needs its own thread; this one has to stay
    // free to release the lock.
    std::thread writer([&] { EXPECT_TRUE(databaseaccess::set_property("disconnectmode", "true", db)); });
    // Releasing only after the waiting message has appeared proves that the writer met the lock.
    // Released earlier, the write could succeed without having waited at all.
    ASSERT_TRUE(watch.wait_for("Base de données verrouillée"));
    lock.release();
    // The join comes before the checks, so the closing message has been logged and the shared
    // handle is no longer used by the other thread.
    writer.join();
    EXPECT_TRUE(watch.contains("Fin de l'attente du verrou"));
    std::string value;
    bool found = false;
    EXPECT_TRUE(databaseaccess::get_property("disconnectmode", value, found, db));
    EXPECT_TRUE(found);
    EXPECT_EQ(value, "true");
}

TEST(ConfigDbFiles, ConfigurationFolderIsPrivateAndTheDatabaseOwnerOnly)
{
    // The fake home must be in place before the location is asked for, so that the test works on a
    // temporary folder and not on the user's own configuration.
    FakeHome home;
    const std::string path = filesystem::get_config_file_location();
    ASSERT_TRUE(databaseaccess::init_config_db(path));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask removes the file type bits and keeps the permissions: 0600 is read and write for
    // the owner alone, and 0700 below adds the right to enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string folder = path.substr(0, path.rfind('/'));
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ConfigDb, PortWithTrailingNulBytesFailsTheLoad)
{
    userconfig c = full_config();
    ASSERT_TRUE(databaseaccess::set_config(&c, db));
    {
        SqliteFile check(path);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(check.db(), "UPDATE settings SET port=?", -1, &stmt, nullptr);
        // The length of 5 stores the three digits and both NUL bytes; with -1, SQLite would stop
        // at the first NUL and store a valid "443". The load must judge the full stored length,
        // since read as a C string the value would look correct.
        sqlite3_bind_text(stmt, 1, "443\0\0", 5, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
    }
    EXPECT_EQ(databaseaccess::get_config(db), nullptr);
}

} // namespace RUVED_UNITY_ID
