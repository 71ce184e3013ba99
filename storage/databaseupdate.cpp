/*
 * Brings three SQLite files (settings, folder cache, state cache) to the software's schema
 * version, or tells the caller why it could not. start_update() drives the run: it opens the
 * files, reads the version from config_db, compares it, then applies the registered steps above
 * that version in ascending order, storing the version reached after each one. The steps share the
 * three open handles, so open_dbs() must have succeeded before one is called. A database of major
 * version 1 gets no step at all; the caller receives MajorOneReset with the files closed.
 */
#include "storage/databaseupdate.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/miscmethods.h"
#include "MiscClasses/tolvaneconstants.h"
#include "storage/databaseframe.h"
#include "storage/dblog.h"
#include "storage/eventnumbertable.h"
#include "storage/versiontable.h"

#include <initializer_list>
#include <iostream>
#include <map>
#include <set>

namespace {

// std::endl flushes, so the latest progress line is already out if the following step hangs or
// crashes.
void say(const std::string& line)
{
    std::cout << line << std::endl;
}

std::string text_of(const version_tuple& v)
{
    return conversions::version_to_string(v);
}

// "a TEXT, b TEXT, ...": the column list of a rebuilt settings table.
std::string text_columns(std::initializer_list<const char*> names)
{
    std::string columns;
    // The separator goes in front of a name once the text is non-empty, so no comma trails and an
    // empty list gives an empty string.
    for (const char* name : names)
        columns += std::string(columns.empty() ? "" : ", ") + name + " TEXT";
    return columns;
}

// Runs statements one after another on one connection, in one transaction.
bool run_all(sqlite3* db, const std::vector<std::string>& statements)
{
    // A failing statement returns before commit() is reached, so the statements ahead of it are
    // not committed on their own.
    sqltransaction transaction(db);
    for (const std::string& sql : statements)
        if (!databaseframe::make_request(sql, db))
            return false;
    return transaction.commit();
}

// SQLite's internal tables are left out because they cannot be dropped: sqlite_sequence, which
// appears as soon as a table uses AUTOINCREMENT, would make drop_all_tables() fail.
std::vector<std::string> table_names(sqlite3* db)
{
    std::vector<std::string> names;
    sqlstatement stmt(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
    while (stmt.ok() && stmt.step() == SQLITE_ROW)
        names.push_back(databaseframe::get_param(stmt.get(), 0));
    return names;
}

// Identifiers cannot be bound as parameters, so a table name has to be written into the SQL text.
// Doubling an inner quote keeps it part of the name: a"b becomes "a""b".
std::string quoted_identifier(const std::string& name)
{
    std::string out = "\"";
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The names are collected in full before the first DROP, so no SELECT on sqlite_master is still
// being stepped while tables disappear. Dropping a table takes its indexes with it.
bool drop_all_tables(sqlite3* db)
{
    std::vector<std::string> statements;
    for (const std::string& name : table_names(db))
        statements.push_back("DROP TABLE " + quoted_identifier(name));
    return run_all(db, statements);
}

// Column lists of the settings table, layout by layout.
const char* const SETTINGS_1_0_5 = "apiHost TEXT, useSsl TEXT, port TEXT, username TEXT, access_token TEXT, "
                                   "refresh_token TEXT, overlays TEXT, "
                                   "loggingtype TEXT, loggingLevel TEXT, maxUpload TEXT, maxDownload TEXT, "
                                   "secureCompare TEXT, apipath TEXT, "
                                   "startupLaunch TEXT, transfersNotifications TEXT, locksNotifications "
                                   "TEXT, acceptReports TEXT, usetrash TEXT";
// The 17 columns that 1.1.0 copies unchanged. usetrash is left out because its value moves to a
// column of another name, so the caller appends it along with the new values.
const char* const COMMON_1_0_9 = "apiHost, useSsl, port, username, access_token, refresh_token, helper, "
                                 "loggingtype, loggingLevel, maxUpload, "
                                 "maxDownload, secureCompare, apipath, startupLaunch, "
                                 "transfersNotifications, locksNotifications, acceptReports";

} // namespace

// Takes the three paths from the program's configuration and hands them to the constructor below.
databaseupdate::databaseupdate()
    : databaseupdate(filesystem::get_config_file_location(), filesystem::get_folders_cache_db_location(),
                     filesystem::get_states_cache_db_location())
{
}

// Stores the paths and opens nothing. The version stays 0.0.0 until get_dbs_version() succeeds.
databaseupdate::databaseupdate(std::string config_path, std::string folders_cache_path,
                               std::string states_cache_path)
    : config_path_(std::move(config_path)), folders_cache_path_(std::move(folders_cache_path)),
      states_cache_path_(std::move(states_cache_path)), db_version(0, 0, 0)
{
}

// Covers a caller that used open_dbs() directly. After start_update() the handles are already null
// and this does nothing.
databaseupdate::~databaseupdate()
{
    close_dbs();
}

// All or nothing: on failure the files that did open are closed again and every handle is null.
bool databaseupdate::open_dbs()
{
    config_db = databaseframe::open_database(config_path_);
    if (config_db != nullptr)
        folders_cache_db = databaseframe::open_database(folders_cache_path_);
    if (folders_cache_db != nullptr)
        states_cache_db = databaseframe::open_database(states_cache_path_);
    // Each file is opened only if the one before it was, so a non-null third handle proves that
    // all three are open and this single test is enough.
    if (states_cache_db == nullptr) {
        close_dbs();
        return false;
    }
    return true;
}

// On failure db_version keeps its former value. The version is read from config_db alone and
// stands for the two cache files as well.
bool databaseupdate::get_dbs_version()
{
    unsigned major = 0, minor = 0, debug = 0;
    if (!versiontable::get_database_version(major, minor, debug, config_db))
        return false;
    db_version = version_tuple(major, minor, debug);
    return true;
}

void databaseupdate::close_dbs()
{
    // The loop goes over the addresses of the members, so setting *db to null clears the fields
    // themselves. That makes a second call harmless, which matters because the destructor calls
    // this after start_update() already has.
    for (sqlite3** db : {&config_db, &folders_cache_db, &states_cache_db}) {
        if (*db != nullptr)
            databaseframe::close_database(*db);
        *db = nullptr;
    }
}

// The version beside each step is the one the database has once the step is done. Entries must
// stay in ascending order, since start_update() stops comparing after the first match. The
// starting version in a method's name is not checked: 1.0.5 and 1.0.8 would both continue with the
// 1.0.9 step.
void databaseupdate::init_updates()
{
    // Without this, a second call would register each step twice.
    updates.clear();
    updates.emplace_back(version_tuple(1, 0, 5), [this] { return initial_to_v1_0_5(); });
    updates.emplace_back(version_tuple(1, 0, 9), [this] { return v1_0_8_to_v1_0_9(); });
    updates.emplace_back(version_tuple(1, 0, 10), [this] { return v1_0_9_to_v1_0_10(); });
    updates.emplace_back(version_tuple(1, 1, 0), [this] { return v1_0_11_to_v1_1_0(); });
    updates.emplace_back(version_tuple(1, 1, 3), [this] { return v1_1_2_to_v1_1_3(); });
    updates.emplace_back(version_tuple(1, 1, 5), [this] { return v1_1_4_to_v1_1_5(); });
    updates.emplace_back(version_tuple(1, 1, 6), [this] { return v1_1_5_to_v1_1_6(); });
    updates.emplace_back(version_tuple(1, 2, 9), [this] { return v1_2_8_to_v1_2_9(); });
    updates.emplace_back(version_tuple(1, 2, 42), [this] { return v1_2_41_to_v1_2_42(); });
    updates.emplace_back(version_tuple(1, 2, 52), [this] { return v1_2_51_to_v1_2_52(); });
    updates.emplace_back(version_tuple(1, 2, 101), [this] { return v1_2_100_to_v1_2_101(); });
    updates.emplace_back(version_tuple(2, 1, 5), [this] { return v2_1_4_to_v2_1_5(); });
}

// Returns one of the result codes and closes the files on each path. updated becomes true only
// when the run reaches its end, which lets the caller tell a migrated database from one that was
// already current, as both return UpToDate.
int databaseupdate::start_update(bool& updated)
{
    updated = false;
    say("[INFO] Début du processus de mise à jour des bases de données.");
    if (!open_dbs()) {
        say("[ERROR] Impossible d'ouvrir les bases de données !");
        dblog::write(dblog::fatal, "[DBG] Impossible d'ouvrir les bases de données");
        return OpenFailed;
    }
    say("[INFO] Bases de données ouvertes avec succès.");
    if (!get_dbs_version()) {
        say("[ERROR] Impossible de récupérer la version des bases de données !");
        dblog::write(dblog::fatal, "[DBG] Impossible de recuperer la version des bases de données");
        close_dbs();
        return VersionUnreadable;
    }
    say("[INFO] Version actuelle des bases de données récupérée : " + text_of(db_version));

    const version_tuple current(CURRENT_MAJOR, CURRENT_MINOR, CURRENT_DEBUG);
    const int order = miscmethods::compare_versions(db_version, current);
    if (order == 0) {
        dblog::key(dblog::info, "TV2_DBS_ALREADY_UP_TO_DATE");
        // Needs config_db open, so it comes before close_dbs(). A database that needs no step
        // still gets the index this way.
        ensure_event_index();
        close_dbs();
        return UpToDate;
    }
    if (order > 0) {
        say("[ERROR] Version des bases de données supérieure à la version du logiciel (downgrade).");
        dblog::write(dblog::fatal,
                     "[DBG] Version des bases de données superieur à la version du logiciel (downgrade)");
        close_dbs();
        return NewerThanSoftware;
    }
    // This test stands before the step loop, so a 1.2.100 database leaves here although steps
    // above it are registered. What goes on is major 0, or major 2 below the current version.
    if (db_version.get<0>() == 1) {
        say("[INFO] Passage de la version 1 à une version supérieure détecté. Un reset des bases de données "
            "est "
            "nécessaire.");
        close_dbs();
        return MajorOneReset;
    }

    say("[INFO] Initialisation des mises à jour disponibles.");
    init_updates();
    bool pending = false;
    // Steps up to and including the stored version are skipped; from the first newer one on, the
    // rest run without another comparison. A database at 2.1.0 skips everything through 1.2.101
    // and runs 2.1.5. One at 2.1.10 finds no step and goes straight to the final version write.
    for (const step& s : updates) {
        if (!pending) {
            if (miscmethods::compare_versions(s.first, db_version) <= 0)
                continue;
            pending = true;
            say("[INFO] Première mise à jour détectée : " + text_of(s.first));
        }
        say("[INFO] Application de la mise à jour : " + text_of(s.first));
        // The stored version stays at the last step that succeeded, so it does not claim a change
        // that was not completed.
        if (!s.second()) {
            say("[ERROR] Échec de la mise à jour : " + text_of(s.first));
            dblog::key(dblog::error, "TV2_DB_UPDATE_FAILED", text_of(s.first));
            close_dbs();
            return StepFailed;
        }
        // Written after the step because initial_to_v1_0_5() drops the version table and creates
        // it again empty.
        versiontable::set_database_version(s.first.get<0>(), s.first.get<1>(), s.first.get<2>(), config_db);
    }
    // The last step leads to 2.1.5 while the software is at 2.1.25. Without this write the next
    // start would find an older version again and repeat the run.
    versiontable::set_database_version(CURRENT_MAJOR, CURRENT_MINOR, CURRENT_DEBUG, config_db);
    ensure_event_index();
    say("[INFO] Mise à jour des bases de données terminée avec succès.");
    close_dbs();
    say("[INFO] Bases de données fermées.");
    dblog::key(dblog::info, "TV2_DBS_NOW_UP_TO_DATE");
    // Set last, after the failure returns, so it cannot be true together with an error code.
    updated = true;
    return UpToDate;
}

// Builds a new table, copies the rows, then swaps the names, because ALTER TABLE can only append a
// column, not insert one in the middle. INSERT ... SELECT matches by position and not by name, so
// select must yield exactly as many values as columns lists, in the same order. The old table has
// to go before the rename, which needs its name free.
bool databaseupdate::rebuild_settings(const std::string& columns, const std::string& select)
{
    return run_all(config_db, {"CREATE TABLE settings_new (" + columns + ")",
                               "INSERT INTO settings_new SELECT " + select + " FROM settings",
                               "DROP TABLE settings", "ALTER TABLE settings_new RENAME TO settings"});
}

// Reads what is worth keeping into memory, drops every table in the three files, creates the new
// layout and writes the kept values back. The caches are not carried over and start out empty.
bool databaseupdate::initial_to_v1_0_5()
{
    // Keep what the unversioned layout held: the first 16 settings and the tasks.
    std::vector<std::string> settings;
    {
        // The inner block ends the statement before the tables are dropped; a SELECT still open on
        // settings would lock the table against DROP. Without a settings table or row, the vector
        // stays empty and no settings row is written later.
        sqlstatement stmt(config_db, "SELECT * FROM settings LIMIT 1");
        if (stmt.ok() && stmt.step() == SQLITE_ROW) {
            // Leaves while the old tables are still intact, since nothing has been dropped yet.
            if (sqlite3_column_count(stmt.get()) < 16)
                return false;
            // Taken by position: the values land in apiHost through locksNotifications of the new
            // layout, whatever the old columns were called.
            for (int c = 0; c < 16; ++c)
                settings.push_back(databaseframe::get_param(stmt.get(), c));
        }
    }
    // Values are held as text. On the way back, the INT columns of the new task table turn numeric
    // text into integers.
    struct oldtask
    {
        std::string folder, remote, sync, override_mode;
    };
    std::vector<oldtask> tasks;
    {
        sqlstatement stmt(config_db, "SELECT localfolder, remotefolderid, syncmode, overridemode FROM task");
        while (stmt.ok() && stmt.step() == SQLITE_ROW)
            tasks.push_back({databaseframe::get_param(stmt.get(), 0), databaseframe::get_param(stmt.get(), 1),
                             databaseframe::get_param(stmt.get(), 2),
                             databaseframe::get_param(stmt.get(), 3)});
    }
    // Each file commits its own drops, so from here on the old settings and tasks exist only in
    // the two vectors above.
    if (!drop_all_tables(config_db) || !drop_all_tables(folders_cache_db) ||
        !drop_all_tables(states_cache_db))
        return false;

    if (!run_all(config_db,
                 {std::string("CREATE TABLE settings (") + SETTINGS_1_0_5 + ")",
                  "CREATE TABLE task (id INTEGER PRIMARY KEY AUTOINCREMENT, local_folder TEXT UNIQUE, "
                  "remote_folder_Id INT, sync_mode INT, override_mode INT)",
                  "CREATE TABLE eventnumber (taskid INTEGER, eventid TEXT, status TEXT)",
                  "CREATE TABLE property (name TEXT, value TEXT)",
                  "CREATE TABLE version (major TEXT, minor TEXT, debug TEXT)"}))
        return false;
    // The path lookups in the cache go through localcache, hence an index on it in both tables.
    if (!run_all(
            folders_cache_db,
            {"CREATE TABLE folder (id INTEGER, name TEXT, parent_id TEXT, task_id INTEGER, localcache TEXT)",
             "CREATE TABLE file (id INTEGER, name TEXT, parent_id TEXT, task_id INTEGER, localcache TEXT, "
             "guid TEXT, hash TEXT, size TEXT, modification TEXT)",
             "CREATE INDEX folder_localcache_idx ON folder (localcache)",
             "CREATE INDEX file_localcache_idx ON file (localcache)"}))
        return false;
    if (!run_all(states_cache_db,
                 {"CREATE TABLE state (path TEXT, state TEXT)", "CREATE TABLE syncdir (path TEXT)"}))
        return false;

    // The settings row and the tasks are committed together, so a failed insert does not leave
    // half of them behind.
    sqltransaction transaction(config_db);
    if (!settings.empty()) {
        // 16 kept values plus the two below make 18, one for each placeholder and each column of
        // SETTINGS_1_0_5.
        sqlparams values(settings.begin(), settings.end());
        values.emplace_back(std::string("true")); // acceptReports
        values.emplace_back(std::string("true")); // usetrash
        if (!databaseframe::make_request(
                "INSERT INTO settings VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", values,
                config_db))
            return false;
    }
    // NULL lets SQLite assign a fresh id, so old task ids are not kept. local_folder is UNIQUE:
    // two old tasks on the same folder make the insert, and with it the step, fail.
    for (const oldtask& t : tasks)
        if (!databaseframe::make_request("INSERT INTO task VALUES(NULL, ?, ?, ?, ?)",
                                         {t.folder, t.remote, t.sync, t.override_mode}, config_db))
            return false;
    return transaction.commit();
}

// Renames overlays to helper by editing the 1.0.5 column list; the 8 is the length of "overlays".
// Number and order of the columns stay the same, so "*" copies each value to its place. The
// constant must keep containing that word, or replace() throws.
bool databaseupdate::v1_0_8_to_v1_0_9()
{
    return rebuild_settings(
        std::string(SETTINGS_1_0_5).replace(std::string(SETTINGS_1_0_5).find("overlays"), 8, "helper"), "*");
}

// Replaces loggingtype in whatever settings row exists; the former value is lost.
bool databaseupdate::v1_0_9_to_v1_0_10()
{
    return databaseframe::make_request("UPDATE settings SET loggingtype=?",
                                       {filesystem::get_default_log_file_location()}, config_db);
}

// Splits the trash setting and adds autoLock. The 17 common columns are followed by usetrash,
// 'false' and 'true', which by position fill bcTrash, osTrash and autoLock, giving the 20 columns
// listed.
bool databaseupdate::v1_0_11_to_v1_1_0()
{
    const std::string columns = text_columns({"apiHost",
                                              "useSsl",
                                              "port",
                                              "username",
                                              "access_token",
                                              "refresh_token",
                                              "helper",
                                              "loggingtype",
                                              "loggingLevel",
                                              "maxUpload",
                                              "maxDownload",
                                              "secureCompare",
                                              "apipath",
                                              "startupLaunch",
                                              "transfersNotifications",
                                              "locksNotifications",
                                              "acceptReports",
                                              "bcTrash",
                                              "osTrash",
                                              "autoLock"});
    if (!rebuild_settings(columns, std::string(COMMON_1_0_9) + ", usetrash, 'false', 'true'"))
        return false;
    // ADD COLUMN without a default leaves NULL in existing tasks, so the UPDATE has to fill them.
    // Tasks inserted later must bring their own value.
    return run_all(config_db, {"ALTER TABLE task ADD COLUMN filewatchertype TEXT",
                               "UPDATE task SET filewatchertype='Automatic'"});
}

// With a DEFAULT, existing rows read the new value at once and need no UPDATE. One transaction
// covers the seven columns, so a failure does not leave some of them added.
bool databaseupdate::v1_1_2_to_v1_1_3()
{
    return run_all(config_db, {"ALTER TABLE settings ADD COLUMN useproxy TEXT DEFAULT 'false'",
                               "ALTER TABLE settings ADD COLUMN proxyauto TEXT DEFAULT 'false'",
                               "ALTER TABLE settings ADD COLUMN proxyhost TEXT DEFAULT ''",
                               "ALTER TABLE settings ADD COLUMN proxyport TEXT DEFAULT ''",
                               "ALTER TABLE settings ADD COLUMN proxytype TEXT DEFAULT ''",
                               "ALTER TABLE settings ADD COLUMN proxyuser TEXT DEFAULT ''",
                               "ALTER TABLE settings ADD COLUMN proxypass TEXT DEFAULT ''"});
}

// accountid goes in as the fourth column, which takes a rebuild. The literal '' fills it, and the
// 27 existing columns make up the rest of the 28. The rebuilt table declares plain TEXT, so the
// defaults that 1.1.3 gave the proxy columns are gone and an insert that omits them stores NULL.
bool databaseupdate::v1_1_4_to_v1_1_5()
{
    const std::string columns = text_columns({"apiHost",
                                              "useSsl",
                                              "port",
                                              "accountid",
                                              "username",
                                              "access_token",
                                              "refresh_token",
                                              "helper",
                                              "loggingtype",
                                              "loggingLevel",
                                              "maxUpload",
                                              "maxDownload",
                                              "secureCompare",
                                              "apipath",
                                              "startupLaunch",
                                              "transfersNotifications",
                                              "locksNotifications",
                                              "acceptReports",
                                              "bcTrash",
                                              "osTrash",
                                              "autoLock",
                                              "useproxy",
                                              "proxyauto",
                                              "proxyhost",
                                              "proxyport",
                                              "proxytype",
                                              "proxyuser",
                                              "proxypass"});
    return rebuild_settings(
        columns, "apiHost, useSsl, port, '', username, access_token, refresh_token, helper, "
                 "loggingtype, loggingLevel, maxUpload, maxDownload, secureCompare, apipath, "
                 "startupLaunch, transfersNotifications, locksNotifications, acceptReports, bcTrash, "
                 "osTrash, autoLock, useproxy, proxyauto, proxyhost, proxyport, proxytype, proxyuser, "
                 "proxypass");
}

// Adds the LAN settings, then tidies the folder cache in two parts: duplicate names first, then
// the file rows whose parent is '0'. The multicast address is joined into the text because a
// column default cannot be a bound parameter, so the constant must not contain a single quote.
bool databaseupdate::v1_1_5_to_v1_1_6()
{
    if (!run_all(config_db, {"ALTER TABLE settings ADD COLUMN lansyncstatus TEXT DEFAULT '1'",
                             "ALTER TABLE settings ADD COLUMN usemulticast TEXT DEFAULT 'true'",
                             "ALTER TABLE settings ADD COLUMN multicastaddress TEXT DEFAULT '" +
                                 tolvaneconstants::DEFAULT_LAN_MULTICAST_GROUP + "'",
                             "ALTER TABLE settings ADD COLUMN lansyncport TEXT DEFAULT '30001'"}))
        return false;
    if (!v1_1_6_cache_normalization())
        return false;
    return databaseframe::make_request("DELETE FROM file WHERE parent_id = '0'", folders_cache_db);
}

// Of the file rows of one tree and one folder whose names are equal once in
// normalisation form C, only the first stays.
bool databaseupdate::v1_1_6_cache_normalization()
{
    // The rowids are gathered first and deleted after the scan, so the table does not change under
    // the SELECT. Surviving rows keep the spelling they had; names are compared in normalised form
    // but not rewritten.
    std::vector<long long> duplicates;
    {
        // ORDER BY rowid decides which row counts as the first and therefore stays: the one with
        // the lowest rowid.
        sqlstatement stmt(folders_cache_db,
                          "SELECT rowid, task_id, localcache, parent_id, name FROM file ORDER BY rowid");
        if (!stmt.ok())
            return false;
        std::set<std::string> seen;
        while (stmt.step() == SQLITE_ROW) {
            // The line breaks keep neighbouring fields apart; without them task 1 with path "23"
            // and task 12 with path "3" would give the same text. An "é" stored as one character
            // and one stored as "e" plus a combining accent end up equal here.
            const std::string key = databaseframe::get_param(stmt.get(), 1) + "\n" +
                                    databaseframe::get_param(stmt.get(), 2) + "\n" +
                                    databaseframe::get_param(stmt.get(), 3) + "\n" +
                                    conversions::utf8_to_utf8formc(databaseframe::get_param(stmt.get(), 4));
            // insert() reports false when the key was already present, which marks this row as a
            // later duplicate.
            if (!seen.insert(key).second)
                duplicates.push_back(sqlite3_column_int64(stmt.get(), 0));
        }
    }
    sqltransaction transaction(folders_cache_db);
    for (const long long rowid : duplicates)
        if (!databaseframe::make_request("DELETE FROM file WHERE rowid=?", {rowid}, folders_cache_db))
            return false;
    return transaction.commit();
}

// The UPDATE has no condition: it overrides the two trash choices a user may have made before.
bool databaseupdate::v1_2_8_to_v1_2_9()
{
    return run_all(config_db, {"ALTER TABLE settings ADD COLUMN isConfigLocked TEXT DEFAULT 'false'",
                               "UPDATE settings SET osTrash='false', bcTrash='true'"});
}

// Moves the first-sync state out of eventnumber, where it was a row with eventid -1, into one
// tasksync row per task. A task whose row is ('-1', 'false') gets ('none', 'false'); one with
// status 'true', or with no such row, gets ('none', 'true').
bool databaseupdate::v1_2_41_to_v1_2_42()
{
    if (!databaseframe::make_request(
            "CREATE TABLE IF NOT EXISTS tasksync(taskid TEXT, initsyncpriority TEXT, alreadysync TEXT)",
            config_db))
        return false;
    // Ids are read to the end before the loop starts changing tables on the same connection.
    std::vector<long long> task_ids;
    {
        sqlstatement stmt(config_db, "SELECT id FROM task");
        while (stmt.ok() && stmt.step() == SQLITE_ROW)
            task_ids.push_back(sqlite3_column_int64(stmt.get(), 0));
    }
    sqltransaction transaction(config_db);
    for (const long long task : task_ids) {
        // Must be worked out before the DELETE below, which removes the very row it depends on.
        bool never_synced = false;
        {
            sqlstatement stmt(config_db, "SELECT eventid, status FROM eventnumber WHERE taskid=?");
            if (!stmt.ok() || !stmt.bind({task}))
                return false;
            while (stmt.step() == SQLITE_ROW)
                if (databaseframe::get_param(stmt.get(), 0) == "-1" &&
                    databaseframe::get_param(stmt.get(), 1) != "true")
                    never_synced = true;
        }
        // eventid is TEXT, so the CAST makes the comparison numeric rather than alphabetical.
        // Every negative number goes, not just -1.
        if (!databaseframe::make_request(
                "DELETE FROM eventnumber WHERE taskid=? AND CAST(eventid AS NUMERIC) < 0", {task}, config_db))
            return false;
        if (!databaseframe::make_request(
                "INSERT INTO tasksync VALUES(?, ?, ?)",
                {std::to_string(task), std::string("none"), std::string(never_synced ? "false" : "true")},
                config_db))
            return false;
    }
    return transaction.commit();
}

// Existing event numbers start with zero attempts and an empty retry date through the defaults.
bool databaseupdate::v1_2_51_to_v1_2_52()
{
    return run_all(config_db, {"ALTER TABLE eventnumber ADD COLUMN attempt TEXT DEFAULT '0'",
                               "ALTER TABLE eventnumber ADD COLUMN lastretrydate TEXT DEFAULT ''"});
}

// A single statement is atomic by itself in SQLite, so no explicit transaction is needed.
bool databaseupdate::v1_2_100_to_v1_2_101()
{
    return databaseframe::make_request("ALTER TABLE settings ADD COLUMN rightsenabled TEXT DEFAULT 'true'",
                                       config_db);
}

// A failure is logged as a warning and does not alter the result of start_update().
void databaseupdate::ensure_event_index()
{
    if (!databaseframe::make_request(EVENTNUMBER_TASK_EVENT_INDEX, config_db))
        dblog::write(dblog::warn, "[DB] Index des numeros d'evenements non cree");
}

// Removes duplicates from RemoteFiles in two passes, keeping the highest id: first per non-empty
// guid, then per name and parent. The order matters. Take ids 2 (guid g2, name A), 3 (g1, A) and 8
// (g1, B) in one parent: the guid pass drops 3, and the name pass keeps 2 and 8. Reversed, 2 would
// fall to 3, and then 3 to 8, losing A entirely. Running the step again is harmless, as nothing is
// left to match.
bool databaseupdate::v2_1_4_to_v2_1_5()
{
    if (!databaseframe::make_request(
            "DELETE FROM RemoteFiles \n\tWHERE guid!='' \n\t\tAND id NOT IN ( \n\t\t\tSELECT "
            "MAX(id) FROM RemoteFiles GROUP BY guid \n\t\t)",
            folders_cache_db))
        return false;
    return databaseframe::make_request(
        "DELETE FROM RemoteFiles \n\tWHERE id NOT IN ( \n\t\tSELECT MAX(id) FROM "
        "RemoteFiles GROUP BY name, parent_id \n\t)",
        folders_cache_db);
}
