// Times the folder cache on a large tree: saving 10,000 folders with 100,000
// files, loading them back, and deleting a sub-tree of 5,000 folders. Each
// figure is printed beside a peer measured in the same run: the same rows
// written or read with bare SQLite statements (no tree, no foreign keys).
//
// A third figure shows the part of a load that no database read can avoid:
// building the same nodes in memory (fresh memory, as at task start).
//
//   folderscache_bench [folder-for-the-database]

#include "storage/databaseframe.h"
#include "storage/folderscachedb.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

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

// Peer: the same rows with two bare prepared INSERTs in one transaction.
double bare_insert(sqlite3* db, const FolderInfoCustom* root)
{
    sqlite3_exec(db, "CREATE TABLE BareFolders(task_id INTEGER, id INT, name TEXT, parent_id INT)", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(
        db, "CREATE TABLE BareFiles(task_id INTEGER, id INT, name TEXT, parent_id INT, size INT, hash TEXT)",
        nullptr, nullptr, nullptr);
    const auto start = clock_type::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* folder_insert = nullptr;
    sqlite3_stmt* file_insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO BareFolders VALUES (1, ?, ?, ?)", -1, &folder_insert, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO BareFiles VALUES (1, ?, ?, ?, ?, ?)", -1, &file_insert, nullptr);
    std::vector<const FolderInfoCustom*> stack{root};
    while (!stack.empty()) {
        const FolderInfoCustom* f = stack.back();
        stack.pop_back();
        sqlite3_bind_int64(folder_insert, 1, f->id);
        sqlite3_bind_text(folder_insert, 2, f->name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(folder_insert, 3, f->parent_id);
        sqlite3_step(folder_insert);
        sqlite3_reset(folder_insert);
        for (const FileInfoCustom* file : f->files) {
            sqlite3_bind_int64(file_insert, 1, file->id);
            sqlite3_bind_text(file_insert, 2, file->name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(file_insert, 3, file->parent_id);
            sqlite3_bind_int64(file_insert, 4, static_cast<long long>(file->size));
            sqlite3_bind_text(file_insert, 5, file->hash.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(file_insert);
            sqlite3_reset(file_insert);
        }
        for (const FolderInfoCustom* child : f->folders) {
            stack.push_back(child);
        }
    }
    sqlite3_finalize(folder_insert);
    sqlite3_finalize(file_insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return seconds_since(start);
}

// Peer: reading every bare row once, without building nodes.
double bare_scan(sqlite3* db, long long& rows)
{
    const auto start = clock_type::now();
    rows = 0;
    for (const char* sql : {"SELECT * FROM BareFolders", "SELECT * FROM BareFiles"}) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++rows;
        }
        sqlite3_finalize(stmt);
    }
    return seconds_since(start);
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
    const auto build_start = clock_type::now();
    std::unique_ptr<FolderInfoCustom> tree = build_tree(folders, files);
    const double build_s = seconds_since(build_start);
    std::printf("tree: %lld folders, %lld files; peak memory after building it: %ld KiB\n", folders, files,
                peak_rss_kib());

    auto start = clock_type::now();
    const bool saved = folderscachedb::add_folder(tree.get(), 1, false, db,
                                                  folderscachedb::Transaction | folderscachedb::Replace);
    const double save_s = seconds_since(start);
    std::printf("save   %-5s %8.3f s  (%lld folder rows, %lld file rows)\n", saved ? "ok" : "FAIL", save_s,
                count_rows(db, "SELECT count(*) FROM RemoteFolders"),
                count_rows(db, "SELECT count(*) FROM RemoteFiles"));

    start = clock_type::now();
    std::unique_ptr<FolderInfoCustom> loaded(folderscachedb::get_folder(-1, 1, false, db));
    const double load_s = seconds_since(start);
    const bool was_loaded = loaded != nullptr;
    std::printf("load   %-5s %8.3f s\n", was_loaded ? "ok" : "FAIL", load_s);
    loaded.reset();

    start = clock_type::now();
    const bool deleted = folderscachedb::delete_folder(1, 1, false, db);
    const double delete_s = seconds_since(start);
    std::printf("delete %-5s %8.3f s  (sub-tree of 5001 folders; %lld folder rows, %lld file rows left)\n",
                deleted ? "ok" : "FAIL", delete_s, count_rows(db, "SELECT count(*) FROM RemoteFolders"),
                count_rows(db, "SELECT count(*) FROM RemoteFiles"));

    const double bare_insert_s = bare_insert(db, tree.get());
    long long bare_rows = 0;
    const double bare_scan_s = bare_scan(db, bare_rows);
    std::printf("peer: bare insert of the same rows %8.3f s; bare scan of %lld rows %8.3f s\n", bare_insert_s,
                bare_rows, bare_scan_s);
    std::printf("peer: the same tree built in memory, no database %8.3f s\n", build_s);
    std::printf("peak memory: %ld KiB\n", peak_rss_kib());

    databaseframe::close_database(db);
    ::unlink(path.c_str());
    return saved && was_loaded && deleted ? 0 : 1;
}
