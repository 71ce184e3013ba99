// Times the folder cache on a large tree: saving 10,000 folders with 100,000
// files, loading them back, and deleting a sub-tree of 5,000 folders. Each
// figure is printed beside a peer measured in the same run: the same rows,
// every column of them, written or read with bare SQLite statements (tables
// without keys, indexes or foreign keys; no tree). The narrow peers of the
// first version (fewer columns written, no column read) are printed too.
//
// Another figure shows the part of a load that no database read can avoid:
// building the same nodes in memory (fresh memory, as at task start).
//
// Each phase prints its wall time, the CPU time of the thread and the minor
// page faults it took: on a shared machine the wall time varies a lot, and
// first touches of fresh memory are a large part of a load.
//
//   folderscache_bench [folder-for-the-database]

#include "storage/databaseframe.h"
#include "storage/folderscachedb.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

double thread_cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long minor_faults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Wall time, thread CPU time and minor faults of one phase.
class phase
{
public:
    phase() : wall_(clock_type::now()), cpu_(thread_cpu_seconds()), faults_(minor_faults()) {}
    void stop()
    {
        wall_s = seconds_since(wall_);
        cpu_s = thread_cpu_seconds() - cpu_;
        faults = minor_faults() - faults_;
    }
    std::string text() const
    {
        char out[96];
        std::snprintf(out, sizeof out, "%7.3f s wall %7.3f s cpu %7ld faults", wall_s, cpu_s, faults);
        return out;
    }
    double wall_s = 0;
    double cpu_s = 0;
    long faults = 0;

private:
    clock_type::time_point wall_;
    double cpu_;
    long faults_;
};

long peak_rss_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

FolderInfoCustom* add_folder_node(long long id, const std::string& name, FolderInfoCustom* parent)
{
    auto* f = new FolderInfoCustom();
    f->id = id;
    f->name = name;
    f->parent = parent;
    f->parent_id = parent->id;
    parent->folders.push_back(f);
    return f;
}

void add_files(FolderInfoCustom* folder, long long& next_file, int count)
{
    for (int i = 0; i < count; ++i) {
        auto* f = new FileInfoCustom();
        f->id = next_file++;
        f->name = "file" + std::to_string(i) + ".dat";
        f->guid = QString("guid-%1").arg(f->id);
        f->size = 4096;
        f->hash = "0123456789abcdef0123456789abcdef";
        f->modification = std::string("2024-03-05 14:07:09");
        f->parent = folder;
        f->parent_id = folder->id;
        folder->files.push_back(f);
    }
}

// root -> 2 halves -> 50 folders each -> 99 folders each: 10,003 folders
// with the root, 10 files in each: 100,030 files. One half is a sub-tree of
// 5,001 folders.
std::unique_ptr<FolderInfoCustom> build_tree(long long& folders, long long& files)
{
    std::unique_ptr<FolderInfoCustom> root(new FolderInfoCustom());
    root->id = -1;
    root->sync_type = FolderInfoCustom::Full;
    long long next_folder = 1;
    long long next_file = 1;
    for (int h = 0; h < 2; ++h) {
        FolderInfoCustom* half = add_folder_node(next_folder++, "half" + std::to_string(h), root.get());
        add_files(half, next_file, 10);
        for (int m = 0; m < 50; ++m) {
            FolderInfoCustom* mid = add_folder_node(next_folder++, "mid" + std::to_string(m), half);
            add_files(mid, next_file, 10);
            for (int l = 0; l < 99; ++l) {
                FolderInfoCustom* leaf = add_folder_node(next_folder++, "leaf" + std::to_string(l), mid);
                add_files(leaf, next_file, 10);
            }
        }
    }
    add_files(root.get(), next_file, 10);
    folders = next_folder; // root included
    files = next_file - 1;
    return root;
}

long long count_rows(sqlite3* db, const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    long long n = -1;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        n = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return n;
}

void bind_text(sqlite3_stmt* stmt, int index, const std::string& text)
{
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

long long creation_or_now(const QDateTime& creation)
{
    return creation.isValid() ? creation.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

void create_peer_tables(sqlite3* db, const std::string& folders, const std::string& files, bool full)
{
    sqlite3_exec(
        db,
        ("CREATE TABLE " + folders +
         (full ? "(task_id INTEGER, id INT, name TEXT, parent_id INT, creation INT, modification DATE)"
               : "(task_id INTEGER, id INT, name TEXT, parent_id INT)"))
            .c_str(),
        nullptr, nullptr, nullptr);
    sqlite3_exec(
        db,
        ("CREATE TABLE " + files +
         (full ? "(task_id INTEGER, id INT, guid TEXT, name TEXT, parent_id INT, size INT, hash TEXT, "
                 "creation INT, modification TEXT)"
               : "(task_id INTEGER, id INT, name TEXT, parent_id INT, size INT, hash TEXT)"))
            .c_str(),
        nullptr, nullptr, nullptr);
}

// Peer: the same rows with two bare prepared INSERTs in one transaction. The
// full peer writes every column the cache writes, the narrow one (the first
// version of this program) only some.
enum class peer_tables
{
    bare,
    narrow,
    // The cache's own tables (keys, indexes, foreign keys), in a fresh file.
    cache_schema
};

phase bare_insert(sqlite3* db, FolderInfoCustom* root, peer_tables kind)
{
    const bool full = kind != peer_tables::narrow;
    const bool schema = kind == peer_tables::cache_schema;
    const std::string folders = schema ? "RemoteFolders" : full ? "BareFolders" : "NarrowFolders";
    const std::string files = schema ? "RemoteFiles" : full ? "BareFiles" : "NarrowFiles";
    if (!schema) {
        create_peer_tables(db, folders, files, full);
    }
    phase timed;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* folder_insert = nullptr;
    sqlite3_stmt* file_insert = nullptr;
    sqlite3_prepare_v2(
        db,
        ("INSERT INTO " + folders + (full ? " VALUES (1, ?, ?, ?, ?, ?)" : " VALUES (1, ?, ?, ?)")).c_str(),
        -1, &folder_insert, nullptr);
    sqlite3_prepare_v2(db,
                       ("INSERT INTO " + files +
                        (full ? " VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?)" : " VALUES (1, ?, ?, ?, ?, ?)"))
                           .c_str(),
                       -1, &file_insert, nullptr);
    std::vector<FolderInfoCustom*> stack{root};
    while (!stack.empty()) {
        FolderInfoCustom* f = stack.back();
        stack.pop_back();
        sqlite3_bind_int64(folder_insert, 1, f->id);
        bind_text(folder_insert, 2, f->name);
        if (schema && f->parent_id == 0) {
            sqlite3_bind_null(folder_insert, 3);
        } else {
            sqlite3_bind_int64(folder_insert, 3, f->parent_id);
        }
        if (full) {
            sqlite3_bind_int64(folder_insert, 4, creation_or_now(f->creation));
            bind_text(folder_insert, 5, f->modification.get_string());
        }
        sqlite3_step(folder_insert);
        sqlite3_reset(folder_insert);
        for (FileInfoCustom* file : f->files) {
            int i = 1;
            sqlite3_bind_int64(file_insert, i++, file->id);
            if (full) {
                bind_text(file_insert, i++, file->guid.toStdString());
            }
            bind_text(file_insert, i++, file->name);
            sqlite3_bind_int64(file_insert, i++, file->parent_id);
            sqlite3_bind_int64(file_insert, i++, static_cast<long long>(file->size));
            bind_text(file_insert, i++, file->hash.str());
            if (full) {
                sqlite3_bind_int64(file_insert, i++, creation_or_now(file->creation));
                bind_text(file_insert, i++, file->modification.get_string());
            }
            sqlite3_step(file_insert);
            sqlite3_reset(file_insert);
        }
        for (FolderInfoCustom* child : f->folders) {
            stack.push_back(child);
        }
    }
    sqlite3_finalize(folder_insert);
    sqlite3_finalize(file_insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    timed.stop();
    return timed;
}

// Peer: reading every bare row once, without building nodes. The full peer
// reads the columns the cache reads (integers as integers, texts with their
// lengths); the narrow one only steps over the rows.
phase bare_scan(sqlite3* db, bool full, long long& rows, long long& checksum)
{
    phase timed;
    rows = 0;
    checksum = 0;
    const char* const full_sql[] = {"SELECT * FROM BareFolders", "SELECT * FROM BareFiles"};
    const char* const narrow_sql[] = {"SELECT * FROM NarrowFolders", "SELECT * FROM NarrowFiles"};
    for (const char* sql : full ? full_sql : narrow_sql) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        // Column 0 is the task id, which the cache filters on but does not read.
        std::vector<bool> is_text;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const char* type = sqlite3_column_decltype(stmt, c);
            is_text.push_back(type != nullptr &&
                              (std::string(type) == "TEXT" || std::string(type) == "DATE"));
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++rows;
            for (int c = 1; full && c < static_cast<int>(is_text.size()); ++c) {
                if (is_text[static_cast<std::size_t>(c)]) {
                    const unsigned char* text = sqlite3_column_text(stmt, c);
                    checksum += text[0] + sqlite3_column_bytes(stmt, c);
                } else {
                    checksum += sqlite3_column_int64(stmt, c);
                }
            }
        }
        sqlite3_finalize(stmt);
    }
    timed.stop();
    return timed;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    const std::string path = folder + "/folderscache_bench_" + std::to_string(::getpid()) + ".db";
    ::unlink(path.c_str());
    if (!folderscachedb::init_folders_cache_db(path)) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        return 1;
    }
    sqlite3* db = databaseframe::open_database(path);
    if (db == nullptr) {
        return 1;
    }

    long long folders = 0;
    long long files = 0;
    phase build;
    std::unique_ptr<FolderInfoCustom> tree = build_tree(folders, files);
    build.stop();
    std::printf("tree: %lld folders, %lld files; peak memory after building it: %ld KiB\n", folders, files,
                peak_rss_kib());

    phase save;
    const bool saved = folderscachedb::add_folder(tree.get(), 1, false, db,
                                                  folderscachedb::Transaction | folderscachedb::Replace);
    save.stop();
    std::printf("save   %-5s %s  (%lld folder rows, %lld file rows)\n", saved ? "ok" : "FAIL",
                save.text().c_str(), count_rows(db, "SELECT count(*) FROM RemoteFolders"),
                count_rows(db, "SELECT count(*) FROM RemoteFiles"));

    phase load;
    std::unique_ptr<FolderInfoCustom> loaded(folderscachedb::get_folder(-1, 1, false, db));
    load.stop();
    const bool was_loaded = loaded != nullptr;
    std::printf("load   %-5s %s\n", was_loaded ? "ok" : "FAIL", load.text().c_str());
    loaded.reset();

    phase remove;
    const bool deleted = folderscachedb::delete_folder(1, 1, false, db);
    remove.stop();
    std::printf("delete %-5s %s  (sub-tree of 5001 folders; %lld folder rows, %lld file rows left)\n",
                deleted ? "ok" : "FAIL", remove.text().c_str(),
                count_rows(db, "SELECT count(*) FROM RemoteFolders"),
                count_rows(db, "SELECT count(*) FROM RemoteFiles"));

    const phase insert_full = bare_insert(db, tree.get(), peer_tables::bare);
    const phase insert_narrow = bare_insert(db, tree.get(), peer_tables::narrow);
    const std::string schema_path = path + ".peer";
    ::unlink(schema_path.c_str());
    folderscachedb::init_folders_cache_db(schema_path);
    sqlite3* schema_db = databaseframe::open_database(schema_path);
    const phase insert_schema = bare_insert(schema_db, tree.get(), peer_tables::cache_schema);
    const long long schema_rows = count_rows(schema_db, "SELECT count(*) FROM RemoteFiles");
    databaseframe::close_database(schema_db);
    ::unlink(schema_path.c_str());
    long long rows_full = 0;
    long long rows_narrow = 0;
    long long checksum = 0;
    long long unused = 0;
    const phase scan_full = bare_scan(db, true, rows_full, checksum);
    const phase scan_narrow = bare_scan(db, false, rows_narrow, unused);
    std::printf("peer: bare insert, every column      %s\n", insert_full.text().c_str());
    std::printf("peer: bare insert, narrow            %s\n", insert_narrow.text().c_str());
    std::printf("peer: bare insert into the cache's own tables %s  (%lld file rows)\n",
                insert_schema.text().c_str(), schema_rows);
    std::printf("peer: bare scan of %lld rows, every column read %s  (checksum %lld)\n", rows_full,
                scan_full.text().c_str(), checksum);
    std::printf("peer: bare scan of %lld rows, no column read    %s\n", rows_narrow,
                scan_narrow.text().c_str());
    std::printf("peer: the same tree built in memory, no database %s\n", build.text().c_str());
    std::printf("ratio save/insert (every column): wall %.2f cpu %.2f\n", save.wall_s / insert_full.wall_s,
                save.cpu_s / insert_full.cpu_s);
    std::printf("ratio save/insert into the cache's own tables: wall %.2f cpu %.2f\n",
                save.wall_s / insert_schema.wall_s, save.cpu_s / insert_schema.cpu_s);
    std::printf("ratio load/scan   (every column): wall %.2f cpu %.2f\n", load.wall_s / scan_full.wall_s,
                load.cpu_s / scan_full.cpu_s);
    std::printf("peak memory: %ld KiB\n", peak_rss_kib());

    databaseframe::close_database(db);
    ::unlink(path.c_str());
    return saved && was_loaded && deleted ? 0 : 1;
}
