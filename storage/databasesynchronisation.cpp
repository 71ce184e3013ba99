/*
 * Gives the process one lazily created object through which folderscache.db, statescache.db and
 * config.db are reached. Creating it takes the three file mutexes in a fixed order, resolves the
 * paths, then either checks the schemas of a complete set or builds a fresh set. Later operations
 * hand dbsync::run a file's mutex, its kept connection, its path, a fallback result and a lambda
 * that calls the table classes. A kept connection is reopened when the file at its path is no
 * longer the one it opened. The schema check and the lock trace are replaceable functions behind a
 * mutex of their own.
 */
#include "storage/databasesynchronisation.h"

#include "MiscClasses/appfilesystem.h"
#include "storage/configdatabase.h"
#include "storage/databasesynchronisation_p.h"
#include "storage/databaseupdate.h"
#include "storage/folderscache_queue.h"
#include "storage/folderscache_writer.h"
#include "storage/folderscachedb.h"
#include "storage/foldertreeservice.h"
#include "storage/statement_cache.h"
#include "storage/statescache.h"

#include <QDir>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sys/stat.h>

namespace {

// Guards creation and disposal of the instance. As a function-local static it is built on first
// use, so it is ready even for a caller running during static initialisation.
std::mutex& instance_mutex()
{
    static std::mutex m;
    return m;
}

// Separate from instance_mutex because run_update takes it while get_instance still holds that
// one; a single non-recursive mutex for both would deadlock.
std::mutex& seam_mutex()
{
    static std::mutex m;
    return m;
}

// Hands out a reference, so callers must hold seam_mutex while they read or assign it. An empty
// function selects the databaseupdate driver.
databasesynchronisation::update_runner& runner_slot()
{
    static databasesynchronisation::update_runner r;
    return r;
}

databasesynchronisation::lock_trace& trace_slot()
{
    static databasesynchronisation::lock_trace t;
    return t;
}

int run_update(bool& updated)
{
    databasesynchronisation::update_runner runner;
    {
        // Only the copy is made under the lock. The runner is called after it is released, so it
        // may itself call set_update_runner without deadlocking.
        std::lock_guard<std::mutex> lock(seam_mutex());
        runner = runner_slot();
    }
    if (runner)
        return runner(updated);
    databaseupdate update;
    return update.start_update(updated);
}

void say(std::string const& line)
{
    std::cout << line << std::endl;
}

// Uses the non-throwing overload: a path that cannot be examined counts as missing, which sends
// init down its rebuilding branch.
bool exists(std::string const& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// A file that is already absent is not an error here, and other failures are dropped without a
// report, so callers can list files that may not exist.
void remove_file(std::string const& path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

} // namespace

namespace dbsync {

void trace_lock(std::string const& file, bool locked)
{
    databasesynchronisation::lock_trace trace;
    {
        // Copied out for the same reason as the update runner: the trace runs without seam_mutex,
        // so it can take file locks that are traced in turn.
        std::lock_guard<std::mutex> lock(seam_mutex());
        trace = trace_slot();
    }
    if (trace)
        trace(file, locked);
}

sqlite3* open_existing(std::string const& path)
{
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is a failure instead of a new empty database;
    // NOFOLLOW also refuses a symbolic link.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
        SQLITE_OK) {
        dblog::key(dblog::error, "TV2_OPEN_SQLITEFILE_ERROR", path);
        // SQLite usually supplies a handle even when the open fails, and it must be closed;
        // closing a null one does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    // Foreign key enforcement is a setting of the connection, not of the file, so each opening has
    // to turn it on again.
    databaseframe::make_request("PRAGMA foreign_keys=ON", db);
    return db;
}

// Returns the kept connection while the path still names the same device and inode, otherwise
// closes it and opens again. If the file was opened as inode 100 and has been recreated as 101,
// the old handle would go on reading and writing the unlinked file. The connection keeps
// ownership: callers must not close the pointer, and get null when the file is absent or cannot be
// opened.
sqlite3* fileconnection::acquire(std::string const& path)
{
    struct stat info
    {
    };
    const bool present = ::stat(path.c_str(), &info) == 0;
    if (db_ && (!present || static_cast<unsigned long long>(info.st_dev) != device_ ||
                static_cast<unsigned long long>(info.st_ino) != inode_))
        close();
    if (db_)
        return db_;
    if (!present) {
        // Same report as a failed open, without creating the file.
        dblog::key(dblog::error, "TV2_OPEN_SQLITEFILE_ERROR", path);
        return nullptr;
    }
    db_ = open_existing(path);
    if (db_ && busy_wait_ms_ > 0)
        sqlite3_busy_timeout(db_, busy_wait_ms_);
    if (db_ && write_ahead_) {
        // The WAL mode is stored in the file, but synchronous belongs to the connection and must
        // be repeated. With WAL, NORMAL may lose the latest commits on a power cut without
        // corrupting the database.
        databaseframe::make_request("PRAGMA journal_mode=WAL", db_);
        databaseframe::make_request("PRAGMA synchronous=NORMAL", db_);
    }
    if (db_) {
        // Numbered across every connection of the process: an answer kept
        // for one opening is never taken for another's.
        static std::atomic<std::uint64_t> openings{0};
        opening_ = ++openings;
        // These come from the stat made before the open. If the file was swapped in between, they
        // differ from the next stat and the following acquire reopens.
        device_ = static_cast<unsigned long long>(info.st_dev);
        inode_ = static_cast<unsigned long long>(info.st_ino);
        statement_cache::attach(db_);
    }
    return db_;
}

// Ends a use without closing. Autocommit is off only inside a transaction, so one left open is
// rolled back here and its locks do not pass to the next user.
void fileconnection::release()
{
    if (db_ && !sqlite3_get_autocommit(db_))
        databaseframe::rollback(db_);
}

void fileconnection::close()
{
    // Detached while the handle is still valid. sqlite3_close_v2 then accepts a connection that
    // still has unfinalised statements and defers its release until they are gone.
    statement_cache::detach(db_);
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

// Shared by the whole process and not tied to a connection, so reopening the file does not empty
// it; code that clears the table must clear this too.
synctype_memo& folder_types()
{
    static synctype_memo memo;
    return memo;
}

file_guid_memo& file_guids()
{
    static file_guid_memo memo;
    return memo;
}

void log_open_failure(const char* word)
{
    // The word ends the sentence: "etats" gives "... la base de donnee pour etats."
    dblog::write(dblog::error,
                 std::string("[CCH] Impossible de trouver la base de donnee pour ") + word + ".");
}

} // namespace dbsync

std::atomic<databasesynchronisation*> databasesynchronisation::me{nullptr};

void databasesynchronisation::set_update_runner(update_runner runner)
{
    // The check runs while the instance is being created, so a runner set after the first
    // get_instance has no effect until dispose and a new creation.
    std::lock_guard<std::mutex> lock(seam_mutex());
    runner_slot() = std::move(runner);
}

void databasesynchronisation::set_lock_trace(lock_trace trace)
{
    std::lock_guard<std::mutex> lock(seam_mutex());
    trace_slot() = std::move(trace);
}

databasesynchronisation* databasesynchronisation::get_instance()
{
    // Without the creation lock once the instance exists: callers holding a
    // file mutex (the engine storing an event) ask for it too, and creation
    // takes the file mutexes under that lock.
    if (databasesynchronisation* existing = me.load(std::memory_order_acquire))
        return existing;
    std::lock_guard<std::mutex> lock(instance_mutex());
    // Looked at again under the lock, since two threads may both have found null above and only
    // the first may create. The release store pairs with the acquire load, so a thread that sees
    // the pointer also sees the finished object.
    if (!me.load(std::memory_order_relaxed))
        me.store(new databasesynchronisation(), std::memory_order_release); // freed by dispose()
    return me.load(std::memory_order_relaxed);
}

void databasesynchronisation::dispose()
{
    std::lock_guard<std::mutex> lock(instance_mutex());
    // The pointer is cleared before destruction starts, so a new get_instance waits on the mutex
    // instead of receiving a dying object. Pointers obtained earlier dangle, so their users must
    // have finished.
    delete me.exchange(nullptr);
}

databasesynchronisation::databasesynchronisation()
    : folderscache_db(std::make_unique<dbsync::fileconnection>(true)),
      statescache_db(std::make_unique<dbsync::fileconnection>()),
      config_db(std::make_unique<dbsync::fileconnection>()),
      folderscache_rows(std::make_unique<folderscache_queue>()),
      folderscache_reader(std::make_unique<dbsync::fileconnection>(true, READER_BUSY_WAIT_MS)),
      folderscache_row_writer(std::make_unique<folderscache_writer>(
          [this] { return write_all_queued_files(); }, [this] { return !folderscache_rows->empty(); }))
{
    init();
}

databasesynchronisation::~databasesynchronisation()
{
    // Goes first because its callbacks capture this and use the queue and the connection, which
    // the lines below are about to read and use.
    folderscache_row_writer.reset();
    // Rows still queued are written before the connection closes.
    if (folderscache_rows->empty())
        return;
    dbsync::run(folderscache_mutex, *folderscache_db, dbsync::FOLDERS, folderscache_path, false, nullptr,
                [this](sqlite3* db) {
                    folderscache_rows->write(db);
                    return true;
                });
}

// Runs with instance_mutex held and before the pointer is published, so nothing called from here
// may call get_instance: it would lock the same mutex again.
void databasesynchronisation::init()
{
    using namespace dbsync;
    say("[INFO] Initializing database synchronization.");
    // Folders, states, config: code that holds more than one of these mutexes must take them in
    // this order, or it can deadlock.
    filelock folders(folderscache_mutex, FOLDERS);
    filelock states(statescache_mutex, STATES);
    filelock config(config_mutex, CONFIG);
    say("[INFO] Database locks acquired.");

    folderscache_path = filesystem::get_folders_cache_db_location();
    statescache_path = filesystem::get_states_cache_db_location();
    config_path = filesystem::get_config_file_location();
    say("[INFO] Database locations retrieved: ");
    say(" - Folders Cache DB: " + folderscache_path);
    say(" - States Cache DB: " + statescache_path);
    say(" - Config DB: " + config_path);

    const bool has_folders = exists(folderscache_path);
    const bool has_states = exists(statescache_path);
    const bool has_config = exists(config_path);
    auto word = [](bool e) { return std::string(e ? "Exists" : "Missing"); };
    say("[INFO] Database existence check: ");
    say(" - Folders Cache DB: " + word(has_folders));
    say(" - States Cache DB: " + word(has_states));
    say(" - Config DB: " + word(has_config));

    // A log left by an older file must never be read into a new one.
    auto delete_folders_log = [this]() {
        remove_file(folderscache_path + "-wal");
        remove_file(folderscache_path + "-shm");
    };
    // Needed when none of the three files exists: delete_all is not run then, and a leftover log
    // would otherwise meet the new database.
    if (!has_folders)
        delete_folders_log();
    auto delete_all = [this, delete_folders_log]() {
        remove_file(folderscache_path);
        delete_folders_log();
        remove_file(statescache_path);
        remove_file(config_path);
    };
    auto create_all = [this]() {
        folderscachedb::init_folders_cache_db(folderscache_path);
        statescache::init_states_cache_db(statescache_path);
        configdatabase::init_config_db(config_path);
    };

    if (has_folders && has_states && has_config) {
        say("[INFO] All database files exist. Checking versions.");
        dblog::key(dblog::info, "TV2_CHECK_DBS_VERSION");
        databases_updated = false;
        const int code = run_update(databases_updated);
        if (code != 0) {
            const std::string id = std::to_string(code);
            say("[ERROR] Database update failed. Error ID: " + id);
            dblog::write(dblog::info, "La mise a jour des bases de donnee a echoue. errorId=" + id);
            // Only these two codes discard the data. With 3 the files are deleted and created
            // empty; with 2, for instance, they stay as they are and only the warning is logged.
            // Initialisation continues either way.
            if (code == 3 || code == 4) {
                say("[INFO] Reinitializing databases due to update failure. Error ID: " + id);
                dblog::write(dblog::info, "Reinitialisation des bases de donnee errorId=" + id);
                delete_all();
                create_all();
            }
            dblog::key(dblog::warn, "TV2_DBS_UPDATE_FAILED");
        }
    } else {
        say("[WARNING] At least one database file is missing.");
        // The files are kept or replaced as a set: if only config.db is missing, the folder and
        // state caches are deleted as well before three new files are created.
        if (has_folders || has_states || has_config) {
            say("[INFO] Deleting existing database files to reinitialize them.");
            delete_all();
            dblog::key(dblog::warn, "TV2_MISSING_DBS");
        } else {
            say("[ERROR] No database files found in the config folder.");
            dblog::write(dblog::error, "Il n'y a aucune base de donnee dans le dossier Config.");
        }
        say("[INFO] Initializing database files.");
        create_all();
    }
    say("[INFO] Database synchronization initialization completed.");
    // The three locks are released in reverse order as the guards leave scope.
}

bool databasesynchronisation::databases_have_been_updated()
{
    // The same mutex init holds while it sets the flag.
    dbsync::filelock lock(config_mutex, dbsync::CONFIG);
    return databases_updated;
}

QString databasesynchronisation::getRelativePath(int task_id, QString const& path) const
{
    const auto trees = foldertreeservice_slot().get();
    const std::string base = trees ? trees->get_base_directory(task_id) : std::string();
    QString result = path;
    // With base "/data/docs", "/data/docs/a/b.txt" becomes "a/b.txt" and "/data/other/x" becomes
    // "../other/x". Without a tree service or a base, the path is kept and only its separators
    // change.
    if (!base.empty())
        result = QDir(QString::fromStdString(base)).relativeFilePath(path);
    result.replace('\\', '/');
    return result;
}

void databasesynchronisation::reset_statescache_and_folderscache()
{
    {
        // The two files are reset one after the other under separate locks, so another thread can
        // see the states emptied while the folders are still there.
        dbsync::run(statescache_mutex, *statescache_db, dbsync::STATES, statescache_path, false, nullptr,
                    [](sqlite3* db) {
                        statescache::delete_all_states(db);
                        statescache::delete_all_sync_dirs(db);
                        return true;
                    });
    }
    {
        dbsync::run(folderscache_mutex, *folderscache_db, dbsync::FOLDERS, folderscache_path, false, nullptr,
                    [this](sqlite3* db) {
                        // Queued rows go in before the deletion; left in the queue, they would be
                        // written by a later call and reappear after the reset.
                        folderscache_rows->write(db);
                        const bool deleted = folderscachedb::delete_all_files_and_folders(db);
                        // Both memos are emptied under the file's mutex, even if the deletion
                        // failed, so they cannot answer for rows that are gone.
                        dbsync::folder_types().forget_all();
                        dbsync::file_guids().forget();
                        return deleted;
                    });
    }
}

// statescache.db

bool databasesynchronisation::add_sync_dir(std::string const& path)
{
    return dbsync::run(statescache_mutex, *statescache_db, dbsync::STATES, statescache_path, false, nullptr,
                       [&](sqlite3* db) { return statescache::add_sync_dir(path, db); });
}

bool databasesynchronisation::add_sync_dirs(std::vector<syncjob>& jobs)
{
    return dbsync::run(statescache_mutex, *statescache_db, dbsync::STATES, statescache_path, false, nullptr,
                       [&](sqlite3* db) {
                           // Stops at the first job that fails; the ones after it are not tried.
                           for (const auto& job : jobs)
                               if (!statescache::add_sync_dir(job.local_folder, db))
                                   return false;
                           return true;
                       });
}

bool databasesynchronisation::delete_sync_dir(std::string const& path)
{
    return dbsync::run(statescache_mutex, *statescache_db, dbsync::STATES, statescache_path, false, nullptr,
                       [&](sqlite3* db) { return statescache::delete_sync_dir(path, db); });
}

bool databasesynchronisation::purge_overlay(std::string const& path)
{
    return dbsync::run(statescache_mutex, *statescache_db, dbsync::STATES, statescache_path, false, nullptr,
                       [&](sqlite3* db) { return statescache::purge_overlay(path, db); });
}

bool databasesynchronisation::add_state(std::string const& path, FileStatus::FileStatus state,
                                        LockType::LockType lock)
{
    return dbsync::run(statescache_mutex, *statescache_db, dbsync::STATES, statescache_path, false, nullptr,
                       [&](sqlite3* db) { return statescache::add_state(path, state, lock, db); });
}

bool databasesynchronisation::add_states(pathstatemap const& states)
{
    // The whole map is passed under one hold of the mutex, so no other wrapper call on this file
    // comes between two entries.
    return dbsync::run(statescache_mutex, *statescache_db, dbsync::STATES, statescache_path, false, nullptr,
                       [&](sqlite3* db) { return statescache::add_states(states, db); });
}

std::vector<std::string> databasesynchronisation::getPathWithState(FileStatus::FileStatus state)
{
    // The fallback is an empty list, so a caller cannot tell a failure from a state no path has;
    // the overload below reports the difference.
    return dbsync::run(statescache_mutex, *statescache_db, dbsync::STATES, statescache_path,
                       std::vector<std::string>(), nullptr,
                       [&](sqlite3* db) { return statescache::getPathWithState(state, db); });
}

bool databasesynchronisation::getPathWithState(FileStatus::FileStatus state, std::vector<std::string>& names)
{
    // Cleared before the database is reached, so a failed open leaves an empty list, not the
    // caller's old names.
    names.clear();
    return dbsync::run(statescache_mutex, *statescache_db, dbsync::STATES, statescache_path, false, "etats",
                       [&](sqlite3* db) { return statescache::getPathWithState(state, db, names); });
}

bool databasesynchronisation::delete_state(std::string const& path)
{
    return dbsync::run(statescache_mutex, *statescache_db, dbsync::STATES, statescache_path, false, nullptr,
                       [&](sqlite3* db) { return statescache::delete_state(path, db); });
}

bool databasesynchronisation::delete_states(pathstatemap const& states)
{
    return dbsync::run(statescache_mutex, *statescache_db, dbsync::STATES, statescache_path, false, nullptr,
                       [&](sqlite3* db) { return statescache::delete_states(states, db); });
}
