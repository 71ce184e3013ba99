// Wrappers of folderscache.db: folders, files, sync types and selective-sync
// changes, each under the folder cache's mutex.

#include "storage/databasesynchronisation.h"
#include "storage/databasesynchronisation_p.h"
#include "storage/folderscache_queue.h"
#include "storage/folderscache_writer.h"
#include "storage/folderscachedb.h"

using dbsync::file_guids;
using dbsync::folder_types;
using dbsync::FOLDERS;
using dbsync::FOLDERS_READ;
using dbsync::run;
using fc = folderscachedb;
using SyncTypes = QFlags<FolderInfoCustom::SyncType>;

// A call that may change folders' sync types (a folder's row carries its
// type) and file rows (a folder's files go with it): every type and every
// file guid kept are forgotten once it ran, before another call on the file
// can read.
#define FOLDERS_CALL(failed, word, expr)                                                                     \
    run(folderscache_mutex, *folderscache_db, FOLDERS, folderscache_path, failed, word, [&](sqlite3* db) {   \
        folderscache_rows->write(db);                                                                        \
        auto result = expr;                                                                                  \
        folder_types().forget_all();                                                                         \
        file_guids().forget();                                                                               \
        return result;                                                                                       \
    })

// A write of file rows other than the queued ones (which drop their own
// files' kept guids when queued): every file guid kept is forgotten.
#define FILES_CALL(failed, word, expr)                                                                       \
    run(folderscache_mutex, *folderscache_db, FOLDERS, folderscache_path, failed, word, [&](sqlite3* db) {   \
        folderscache_rows->write(db);                                                                        \
        auto result = expr;                                                                                  \
        file_guids().forget();                                                                               \
        return result;                                                                                       \
    })

// A call that leaves every folder's sync type and every file row as it is
// (queued rows apart): a read, or a write of selective-sync changes.
#define TYPES_KEPT_CALL(failed, word, expr)                                                                  \
    run(folderscache_mutex, *folderscache_db, FOLDERS, folderscache_path, failed, word, [&](sqlite3* db) {   \
        folderscache_rows->write(db);                                                                        \
        return expr;                                                                                         \
    })

// A call that changes the sync type of one folder only.
#define ONE_TYPE_CALL(task, folder, failed, word, expr)                                                      \
    run(folderscache_mutex, *folderscache_db, FOLDERS, folderscache_path, failed, word, [&](sqlite3* db) {   \
        folderscache_rows->write(db);                                                                        \
        auto result = expr;                                                                                  \
        folder_types().forget(task, folder);                                                                 \
        return result;                                                                                       \
    })

// A read the queued file rows cannot change (the folders' sync types, a file
// none of them names): it does not wait for a write that needs them and goes
// over the reading connection, which a write in progress does not hold up.
#define COMMITTED_READ(failed, word, expr)                                                                   \
    run(folderscache_read_mutex, *folderscache_reader, FOLDERS_READ, folderscache_path, failed, word,        \
        [&](sqlite3* db) { return expr; })

// Rows still queued are written first, so the removal also sees files whose rows had not reached
// the table. Every kept guid is then dropped, even if the removal failed. If the file cannot be
// opened, deleted is left as the caller set it.
bool databasesynchronisation::removeFiles(QList<long long> const& ids, bool local, int* deleted)
{
    return FILES_CALL(false, "removeFiles", fc::removeFiles(ids, local, deleted, db));
}

// The id can have rows in more than one task or cache, and the whole guid memo is dropped, so no
// kept answer for it can outlive the change.
bool databasesynchronisation::setFileGuid(long long id, QString const& guid)
{
    return FILES_CALL(false, "setFilesGuid", fc::setFileGuid(id, guid, db));
}

// Goes over the writing connection because a queued row may be the very file looked for; the macro
// writes the queue before the search.
bool databasesynchronisation::getFileWithoutGuid(long long& id)
{
    return TYPES_KEPT_CALL(false, "getFileWithoutGuid", fc::getFileWithoutGuid(id, db));
}

bool databasesynchronisation::getFileWithoutGuid(int task_id, long long& id, int& row_task)
{
    return TYPES_KEPT_CALL(false, "getFileWithoutGuid", fc::getFileWithoutGuid(task_id, id, row_task, db));
}

// Saves one folder and logs a failed save in the same hold of the mutex. Both memos are cleared
// afterwards whatever the result. When the file cannot be opened the answer is false with no log
// line, since the word is null and the body never runs.
bool databasesynchronisation::add_folder(FolderInfoCustom* folder, int task_id, bool local, bool replace,
                                         bool followSyncType)
{
    if (!folder)
        return false;
    return FOLDERS_CALL(false, nullptr, [&]() {
        // Every save through the facade runs in one transaction: 27 is
        // Transaction and Replace plus two low bits that no step reads.
        QFlags<fc::FolderSaveOption> options(27);
        // 27 already contains Replace, so passing false has to clear that bit; the transaction bit
        // stays set in both cases.
        options.setFlag(fc::Replace, replace);
        options.setFlag(fc::FollowSyncType, followSyncType);
        const bool ok = fc::add_folder(folder, task_id, local, db, options);
        if (!ok)
            dblog::write(dblog::info, "[CCH] Impossible d'ajouter le repertoire name=\"" + folder->name +
                                          "\" parentid=" + std::to_string(folder->parent_id) +
                                          (local ? " dans le cache local" : " dans le cache distant"));
        return ok;
    }());
}

bool databasesynchronisation::correctFolderCache(int task_id, long long id, std::string name,
                                                 long long parent_id, bool local)
{
    // Id 0 names no folder to correct and is refused before the lock is taken.
    if (id == 0)
        return false;
    return FOLDERS_CALL(false, nullptr, [&]() {
        const bool ok = fc::correctFolderCache(task_id, id, name, parent_id, local, db);
        if (!ok)
            dblog::write(
                dblog::info,
                std::string(local ? "[CCH] Impossible de corriger le cache local du repertoire name="
                                  : "[CCH] Impossible de corriger le cache distant du repertoire name=") +
                    "\"" + name + "\" parentid=" + std::to_string(parent_id));
        return ok;
    }());
}

// False means either no such folder or a file that could not be opened; a caller that deletes or
// creates on this answer cannot tell the two apart.
bool databasesynchronisation::folderExists(int task_id, long long id, bool local)
{
    return TYPES_KEPT_CALL(false, nullptr, fc::folderExists(task_id, id, local, db));
}

bool databasesynchronisation::fileExists(int task_id, long long id, bool local)
{
    return TYPES_KEPT_CALL(false, nullptr, fc::fileExists(task_id, id, local, db));
}

bool databasesynchronisation::updateFolder(FolderInfoCustom* folder, int task_id, bool local)
{
    return FOLDERS_CALL(false, nullptr, fc::updateFolder(folder, task_id, local, db));
}

// The null is cast because run takes its return type from the failure value; a bare nullptr would
// not give a folder pointer type.
FolderInfoCustom* databasesynchronisation::get_folder(long long id, int task_id, bool local)
{
    return TYPES_KEPT_CALL(static_cast<FolderInfoCustom*>(nullptr), "get_folder",
                           fc::get_folder(id, task_id, local, db));
}

// Needs FOLDERS_CALL and not a narrower macro: the folder's files go with it, so kept guids would
// go stale along with the kept types.
bool databasesynchronisation::delete_folder(long long id, int task_id, bool local)
{
    return FOLDERS_CALL(false, nullptr, fc::delete_folder(id, task_id, local, db));
}

// Has two routes. A replacing save goes through the row queue as a batch of one and waits for its
// outcome; a save that must not replace goes straight to the table, after the queued rows have
// been written.
bool databasesynchronisation::add_file(FileInfoCustom* file, int task_id, bool local, bool replace)
{
    if (!file)
        return false;
    if (replace) {
        std::vector<cache_file_row> row;
        row.push_back(cache_file_row::of(*file, task_id, local));
        // queue_files returns the ticket of this one row, and write_queued_files writes it and
        // gives back its result, so the caller sees a finished save.
        return write_queued_files(queue_files(std::move(row)));
    }
    return FILES_CALL(false, nullptr, fc::add_file(file, task_id, local, db, replace));
}

// Puts rows in the queue and returns a ticket for the batch. Nothing reaches the file here: the
// caller passes the ticket to write_queued_files to have the result, or to hand_over_queued_files
// to go on without waiting.
std::uint64_t databasesynchronisation::queue_files(std::vector<cache_file_row> rows)
{
    // Raised before the rows can be written: a read that finds them gone
    // from the queue finds them covered.
    for (const cache_file_row& row : rows)
        file_guids().raise(row.file.id);
    // The rows are moved away here, so the loop over their ids has to come first.
    return folderscache_rows->add(std::move(rows));
}

// Makes sure the batch has been written and returns its outcome. If another call on the file
// already wrote the queue, no lock is taken for writing.
bool databasesynchronisation::write_queued_files(std::uint64_t ticket)
{
    // The expression is just true: the call is made for the queue write that the macro does first.
    // Its result is not used, because the outcome of the batch comes from settle.
    if (folderscache_rows->waiting(ticket))
        TYPES_KEPT_CALL(false, nullptr, true);
    return folderscache_rows->settle(ticket);
}

// Lets the caller go on while the row writer writes the batch. True for a waiting batch means it
// was handed over, not that it is in the file; a batch already written returns its real outcome.
bool databasesynchronisation::hand_over_queued_files(std::uint64_t ticket)
{
    if (!folderscache_rows->waiting(ticket))
        return folderscache_rows->settle(ticket);
    // The batch is marked as left before the writer is woken, so that the writer finds it in that
    // state when it looks.
    folderscache_rows->leave(ticket);
    folderscache_row_writer->wake();
    return true;
}

// An empty queue is answered without opening the file. Otherwise true says that the file was
// opened and the queue write was run; the outcome of a batch is known through its ticket.
bool databasesynchronisation::write_all_queued_files()
{
    return folderscache_rows->empty() || TYPES_KEPT_CALL(false, nullptr, true);
}

bool databasesynchronisation::delete_file(long long id, int task_id, bool local)
{
    return FILES_CALL(false, nullptr, fc::delete_file(id, task_id, local, db));
}

bool databasesynchronisation::modify_file(FileInfoCustom* file, int task_id, bool local)
{
    return FILES_CALL(false, nullptr, fc::modify_file(file, task_id, local, db));
}

FileInfoCustom* databasesynchronisation::getFile(long long id, int task_id, bool local)
{
    return TYPES_KEPT_CALL(static_cast<FileInfoCustom*>(nullptr), nullptr,
                           fc::get_file(id, task_id, local, db));
}

// Picks the connection by the state of the queue. A file with no waiting row is read over the
// reading connection, free of the writers' mutex; one with a waiting row needs that row written
// first, so it goes over the writing connection.
QString databasesynchronisation::getFileGuid(long long id, int task_id, bool local)
{
    // The next files' records are read while their neighbours' rows are written.
    if (!folderscache_rows->holds_file(id))
        return COMMITTED_READ(QString(), nullptr, fc::getFileGuid(id, task_id, local, db));
    return TYPES_KEPT_CALL(QString(), nullptr, fc::getFileGuid(id, task_id, local, db));
}

// Returns the guid of one file, remote record first, and uses the same read to fetch the guids of
// the files that will be asked next. Those answers go into the memo, so with ids 10, 11 and 12,
// asking for 10 with the other two as coming can answer all three with one transaction. An empty
// string means no guid, or a file that could not be opened.
QString databasesynchronisation::getFileGuid(long long id, int task_id,
                                             std::vector<std::pair<long long, int>> const& coming)
{
    // The local record is read only if the remote one gives no guid.
    const auto either = [](sqlite3* db, long long file, int task) {
        const QString remote = fc::getFileGuid(file, task, false, db);
        return remote.isEmpty() ? fc::getFileGuid(file, task, true, db) : remote;
    };
    // The asked file has a waiting row, so the queue is written first. This route neither uses nor
    // fills the memo and ignores the coming files.
    if (folderscache_rows->holds_file(id))
        return TYPES_KEPT_CALL(QString(), nullptr, [&]() {
            // One read lock for both records.
            const sqltransaction reading(db);
            return either(db, id, task_id);
        }());
    // Kept outside the macro call: the preprocessor would take the comma in std::pair<long long,
    // int> as the start of another macro argument.
    const auto read = [&](sqlite3* db) {
        // A file above every id the tables may hold has no row, and a file
        // read with the one asked before is answered: a new file costs no read.
        file_guid_memo& memo = file_guids();
        // Taken under the read mutex after the connection was acquired, so it numbers the
        // connection in use. Answers kept under an older number may belong to a file since
        // replaced and must not be used.
        const std::uint64_t opening = folderscache_reader->opening();
        long long bound = 0;
        bool bounded = memo.bound(opening, bound);
        // With a bound of 5000, file 5001 has no row and is answered as empty without a query.
        if (bounded && id > bound)
            return QString();
        QString guid;
        // find reports a hit separately from the guid, so a kept empty guid is an answer too and
        // is not read again.
        if (memo.find(opening, task_id, id, guid))
            return guid;
        // The stamp must be taken before the read. Writers use another mutex and may change rows
        // and clear the memo while this read runs; the earlier stamp lets keep recognise answers
        // overtaken by such a write.
        const file_guid_memo::stamp_t since = memo.stamp();
        // A file whose row waits in the queue is read from it when asked:
        // what the file says of it now is not kept.
        const bool keep_asked = !folderscache_rows->holds_file(id);
        std::vector<std::pair<long long, int>> others;
        for (const auto& next : coming)
            if (next.first != id && !folderscache_rows->holds_file(next.first))
                others.push_back(next);
        // One read lock for the bound and every record.
        const sqltransaction reading(db);
        // The bound is queried only when the memo has none for this opening. If the query fails,
        // bounded stays false and the files are simply read one by one.
        if (!bounded && fc::largestFileId(file_guid_memo::NO_ROW, bound, db)) {
            memo.keep_bound(since, opening, bound);
            bounded = true;
        }
        // Checked again because the bound may have just been read; above it there is nothing to
        // look up.
        if (bounded && id > bound)
            return QString();
        const QString asked = either(db, id, task_id);
        std::vector<file_guid_memo::answer> answers;
        if (keep_asked)
            answers.push_back({id, task_id, asked});
        // Coming files above the bound are not read or kept, since the bound answers them later.
        // With a bound of 5000 and coming files 4998 and 5003, only 4998 is read.
        for (const auto& next : others)
            if (!bounded || next.first <= bound)
                answers.push_back({next.first, next.second, either(db, next.first, next.second)});
        // All answers are kept in one step under the stamp and opening taken before the read,
        // empty guids included.
        memo.keep(since, opening, answers);
        return asked;
    };
    return COMMITTED_READ(QString(), nullptr, read(db));
}

// The path is made relative to the task before the folder cache's mutex is taken, so that lookup
// does not run under it. The other path overloads keep the same order.
bool databasesynchronisation::folderExists(QString const& path, int task_id, bool local)
{
    const QString relative = getRelativePath(task_id, path);
    return TYPES_KEPT_CALL(false, nullptr, fc::folderExists(relative, task_id, local, db));
}

bool databasesynchronisation::fileExists(QString const& path, int task_id, bool local)
{
    const QString relative = getRelativePath(task_id, path);
    return TYPES_KEPT_CALL(false, nullptr, fc::fileExists(relative, task_id, local, db));
}

// 0 is also the answer when the file cannot be opened, so it does not prove that the folder has no
// parent.
long long databasesynchronisation::getFolderParentId(long long id, int task_id, bool local)
{
    return TYPES_KEPT_CALL(0LL, nullptr, fc::getFolderParentId(id, task_id, local, db));
}

long long databasesynchronisation::getFileParentId(long long id, int task_id, bool local)
{
    return TYPES_KEPT_CALL(0LL, nullptr, fc::getFileParentId(id, task_id, local, db));
}

// Has no choice between local and remote cache, unlike the other path lookups here.
long long databasesynchronisation::getFolderId(int task_id, QString const& path)
{
    const QString relative = getRelativePath(task_id, path);
    return TYPES_KEPT_CALL(0LL, nullptr, fc::getFolderId(task_id, relative, db));
}

// If the file cannot be opened the result is false and ids is left untouched, so check the result
// before reading an empty list as no subfolders.
bool databasesynchronisation::getSubFolderIds(int task_id, long long parent_id, QList<long long>& ids,
                                              bool recursive, bool local)
{
    return TYPES_KEPT_CALL(false, nullptr,
                           fc::getSubFolderIds(task_id, parent_id, ids, db, recursive, local));
}

bool databasesynchronisation::getSubFolderIds(int task_id, long long parent_id, QSet<long long>& ids,
                                              bool recursive, bool local)
{
    return TYPES_KEPT_CALL(false, nullptr,
                           fc::getSubFolderIds(task_id, parent_id, ids, db, recursive, local));
}

bool databasesynchronisation::getFileIds(int task_id, long long parent_id, QList<long long>& ids, bool local)
{
    return TYPES_KEPT_CALL(false, nullptr, fc::getFileIds(task_id, parent_id, ids, local, db));
}

FileInfoCustom* databasesynchronisation::getFile(QString const& path, int task_id, bool local)
{
    const QString relative = getRelativePath(task_id, path);
    return TYPES_KEPT_CALL(static_cast<FileInfoCustom*>(nullptr), nullptr,
                           fc::getFile(relative, task_id, local, db));
}

FolderInfoCustom* databasesynchronisation::getFolder(QString const& path, int task_id, bool local)
{
    const QString relative = getRelativePath(task_id, path);
    return TYPES_KEPT_CALL(static_cast<FolderInfoCustom*>(nullptr), nullptr,
                           fc::getFolder(relative, task_id, local, db));
}

// Searches without knowing the task; 0 stands for a file that could not be opened.
int databasesynchronisation::getTaskIdFromFolderId(long long id)
{
    return TYPES_KEPT_CALL(0, nullptr, fc::getTaskIdFromFolderId(id, db, true));
}

int databasesynchronisation::getTaskIdFromFileId(long long id)
{
    return TYPES_KEPT_CALL(0, nullptr, fc::getTaskIdFromFileId(id, db));
}

bool databasesynchronisation::localFolderExists(long long id)
{
    return TYPES_KEPT_CALL(false, nullptr, fc::localFolderExists(id, db));
}

// The queue is written first, so folders and files are compared with rows that were still waiting.
// An unopenable file gives an empty list, the same as nothing missing.
QList<QSharedPointer<FolderInfoCustom>> databasesynchronisation::getMissingLocalFolders()
{
    return TYPES_KEPT_CALL(QList<QSharedPointer<FolderInfoCustom>>(), nullptr,
                           fc::getMissingLocalFolders(db));
}

QList<QSharedPointer<FileInfoCustom>> databasesynchronisation::getMissingLocalFiles()
{
    return TYPES_KEPT_CALL(QList<QSharedPointer<FileInfoCustom>>(), nullptr, fc::getMissingLocalFiles(db));
}

// Writing the queue first matters here: rows of this task still waiting would otherwise be written
// after the deletion and come back. Both memos are cleared for every task, not just this one.
bool databasesynchronisation::delete_caches_of_task(int task_id)
{
    return FOLDERS_CALL(false, nullptr, fc::delete_caches_of_task(task_id, db));
}

bool databasesynchronisation::update_folder_dates(FolderInfoCustom* folder, int task_id, bool local)
{
    return FOLDERS_CALL(false, nullptr, fc::update_folder_dates(folder, task_id, local, db));
}

bool databasesynchronisation::rename_folder(int task_id, long long id, std::string const& name, bool local)
{
    return FOLDERS_CALL(false, nullptr, fc::rename_folder(task_id, id, name, local, db));
}

// Answers from the memo when it can and otherwise reads the type and keeps it. It runs on the
// reading connection, so a long write does not hold it up. An empty set of flags comes back if the
// file cannot be opened.
SyncTypes databasesynchronisation::getFolderSyncType(int task_id, long long folder_id)
{
    return COMMITTED_READ(SyncTypes(), "getFolderSyncType", [&]() {
        // A kept type counts only for the opening it was read in; a reopened file has a new number
        // and is read again.
        const std::uint64_t opening = folderscache_reader->opening();
        SyncTypes type;
        if (folder_types().find(opening, task_id, folder_id, type))
            return type;
        // Stamped before the query, as for the guids: a type changed by a writer during the read
        // can then be told from a current one.
        const std::uint64_t since = folder_types().stamp();
        bool found = false;
        type = fc::getFolderSyncType(task_id, folder_id, db, &found);
        // A folder without row is logged at every read: it is not kept.
        if (found)
            folder_types().keep(since, opening, task_id, folder_id, type);
        return type;
    }());
}

// The memo is keyed by folder id, so a lookup by path neither uses nor fills it and goes over the
// writing connection.
SyncTypes databasesynchronisation::getFolderSyncType(int task_id, QString const& path)
{
    const QString relative = getRelativePath(task_id, path);
    return TYPES_KEPT_CALL(SyncTypes(), "getFolderSyncType", fc::getFolderSyncType(task_id, relative, db));
}

// Only this folder's kept type is dropped, after the write and while the writing mutex is still
// held. The types of other folders and all guids remain usable.
bool databasesynchronisation::setFolderSyncType(int task_id, long long folder_id, SyncTypes const& type)
{
    return ONE_TYPE_CALL(task_id, folder_id, false, "setFolderSyncType",
                         fc::setFolderSyncType(task_id, folder_id, type, db));
}

// Several folders change at once, so the whole type memo is dropped rather than one entry per
// folder.
bool databasesynchronisation::setFolderSyncType(int task_id, QList<FolderInfoCustom*> const& folders,
                                                SyncTypes const& type)
{
    return FOLDERS_CALL(false, "setFolderSyncType", fc::setFolderSyncType(task_id, folders, type, db));
}

// This is a write, yet it uses TYPES_KEPT_CALL: the changes are rows of their own and leave folder
// types and file rows alone, so both memos remain valid.
bool databasesynchronisation::setSyncChanges(int task_id, QList<SyncChange> const& changes)
{
    return TYPES_KEPT_CALL(false, "setSyncChanges", fc::setSyncChanges(task_id, changes, db));
}

// Returns 0 if the file cannot be opened, a value decrementEventCount treats as no change at all.
unsigned long long databasesynchronisation::addSyncChange(int task_id, long long target_id,
                                                          long long parent_id, QFlags<SyncChange::Type> type)
{
    return TYPES_KEPT_CALL(0ULL, "addSyncChange", fc::addSyncChange(task_id, target_id, parent_id, type, db));
}

bool databasesynchronisation::addSyncChanges(int task_id, QList<SyncChange> const& changes)
{
    return TYPES_KEPT_CALL(false, "addSyncChange", fc::addSyncChanges(task_id, changes, db));
}

bool databasesynchronisation::incrementEventCount(unsigned long long change_id, int n)
{
    return TYPES_KEPT_CALL(false, "incrementEventCount", fc::incrementEventCount(change_id, n, db));
}

bool databasesynchronisation::decrementEventCount(unsigned long long change_id, int n, bool check)
{
    // Change ids start at 1: an event of no selective-sync change (every
    // event of a first synchronisation) has no row to count down.
    if (change_id == 0)
        return true;
    return TYPES_KEPT_CALL(false, "decrementEventCount", fc::decrementEventCount(change_id, n, check, db));
}

bool databasesynchronisation::setEventCount(unsigned long long change_id, int count)
{
    return TYPES_KEPT_CALL(false, "setEventCount", fc::setEventCount(change_id, count, db));
}

bool databasesynchronisation::clearEventCount(unsigned long long change_id)
{
    return TYPES_KEPT_CALL(false, "clearEventCount", fc::clearEventCount(change_id, db));
}

bool databasesynchronisation::resetSyncChanges()
{
    return TYPES_KEPT_CALL(false, "resetSyncChanges", fc::resetSyncChanges(db));
}

// Sets the given bits on a folder, but first checks over the reading connection whether they are
// already set. Only a folder that lacks one of them, or whose type could not be read, goes on to
// the write.
bool databasesynchronisation::enableFolderSyncType(int task_id, long long folder_id, SyncTypes const& bits)
{
    // Each file of a folder asks again: a folder already marked costs a read
    // of its kept type, not a commit.
    const auto held = [&](sqlite3* db) {
        const std::uint64_t opening = folderscache_reader->opening();
        SyncTypes type;
        if (!folder_types().find(opening, task_id, folder_id, type)) {
            const std::uint64_t since = folder_types().stamp();
            // A folder whose type cannot be read is not kept and counts as not marked, which
            // leaves the decision to the write below.
            if (!fc::readFolderSyncType(task_id, folder_id, type, db))
                return false;
            folder_types().keep(since, opening, task_id, folder_id, type);
        }
        // All requested bits must be present. Type 5 with bits 1 gives 1 and holds; type 1 with
        // bits 3 gives 1, not 3, and leads to the write.
        return (type & bits) == bits;
    };
    // The failure value is false, so a reading connection that cannot be opened falls through to
    // the write instead of reporting success.
    if (COMMITTED_READ(false, nullptr, held(db)))
        return true;
    return ONE_TYPE_CALL(task_id, folder_id, false, "enableFolderSyncType",
                         fc::enableFolderSyncType(task_id, folder_id, bits, db));
}

// Has no check beforehand, unlike enableFolderSyncType: each call takes the writing mutex and
// drops the folder's kept type.
bool databasesynchronisation::disableFolderSyncType(int task_id, long long folder_id, SyncTypes const& bits)
{
    return ONE_TYPE_CALL(task_id, folder_id, false, "disableFolderSyncType",
                         fc::disableFolderSyncType(task_id, folder_id, bits, db));
}

// False is also returned when the file cannot be opened, so a loop that walks the changes by id
// ends there as well.
bool databasesynchronisation::getNextSyncChange(unsigned long long after_id, SyncChange& change)
{
    return TYPES_KEPT_CALL(false, "getNextSyncChange", fc::getNextSyncChange(after_id, change, db));
}

// An unopenable file answers false, the same as no unfinished change; only the log line tells them
// apart.
bool databasesynchronisation::hasUnfinishedSyncChanges()
{
    return TYPES_KEPT_CALL(false, "hasUnfinishedSyncChanges", fc::hasUnfinishedSyncChanges(db));
}

bool databasesynchronisation::getSyncChanges(int task_id, QList<SyncChange>& changes)
{
    return TYPES_KEPT_CALL(false, "getSyncChanges", fc::getSyncChanges(task_id, changes, db));
}

bool databasesynchronisation::getSyncChangeTasks(QList<int>& tasks)
{
    return TYPES_KEPT_CALL(false, "getSyncChangeTasks", fc::getSyncChangeTasks(tasks, db));
}

bool databasesynchronisation::deleteSyncChange(unsigned long long change_id)
{
    return TYPES_KEPT_CALL(false, "deleteSyncChange", fc::deleteSyncChange(change_id, db));
}

// The whole list is handed over in one call under one hold of the mutex, so no other wrapper call
// on the writing connection runs between two deletions.
bool databasesynchronisation::deleteSyncChanges(QList<SyncChange> const& changes)
{
    return TYPES_KEPT_CALL(false, "deleteSyncChange", fc::deleteSyncChanges(changes, db));
}

bool databasesynchronisation::deleteSyncChanges(QList<unsigned long long> const& ids)
{
    return TYPES_KEPT_CALL(false, "deleteSyncChange", fc::deleteSyncChanges(ids, db));
}
