// Cost of the folder cache's queued file rows in the shape of a first
// synchronisation: the remote rows are stored from the listing, then each
// download leaves its local row (new) and its remote row (as listed, now with
// its creation date), and the row writer commits them `batch` files at a time. The same batches are
// written with the replacing add_file of every row, one transaction per
// batch, on a copy of the file, as the comparison peer. Both files keep a
// write-ahead log synced at checkpoints, as the facade's connection does.
// Per file: CPU of the writing thread, write and read system calls, and
// frames appended to the log (checkpoints at SQLite's usual 1000 frames).
//
//   cache_rows_bench [files=10000] [batch=27] [folders=1]

#include "bench/bench_home.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "storage/databaseframe.h"
#include "storage/folderscache_queue.h"
#include "storage/folderscachedb.h"
#include "storage/statement_cache.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using batches = std::vector<std::vector<cache_file_row>>;

double thread_cpu_us()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Write and read system calls of the process so far.
void io_calls(long long& writes, long long& reads)
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "syscw:")
            writes = value;
        else if (key == "syscr:")
            reads = value;
    }
}

// Frames appended to the log, with the automatic checkpoint SQLite's own
// hook makes (the hook replaces it).
struct frame_count
{
    long long appended = 0;
    int last = 0;
};

int count_frames(void* data, sqlite3* db, const char* name, int frames)
{
    auto* count = static_cast<frame_count*>(data);
    count->appended += frames >= count->last ? frames - count->last : frames;
    count->last = frames;
    if (frames >= 1000) {
        sqlite3_wal_checkpoint(db, name);
        count->last = 0;
    }
    return SQLITE_OK;
}

sqlite3* open_like_the_facade(const std::string& path, frame_count& count)
{
    sqlite3* db = databaseframe::open_database(path);
    databaseframe::make_request("PRAGMA journal_mode=WAL", db);
    databaseframe::make_request("PRAGMA synchronous=NORMAL", db);
    sqlite3_wal_hook(db, &count_frames, &count);
    return db;
}

FileInfoCustom file_of(long long id, long long parent, bool local)
{
    FileInfoCustom file;
    file.id = id;
    file.parent_id = parent;
    file.name = "file " + std::to_string(id) + ".bin";
    file.hash = "0123456789abcdef0123456789abcdef";
    file.size = 4096;
    file.guid = QString("guid-%1").arg(id);
    file.modification = std::string(local ? "2026-12-15 10:00:01" : "2026-12-15 09:00:00");
    file.creation = QDateTime::fromMSecsSinceEpoch(1700000000000LL + id, Qt::UTC);
    return file;
}

void report(const char* what, int files, double cpu_us, long long writes, long long reads, long long frames)
{
    std::printf("%-26s %8.2f us CPU/file %6.2f writes/file %6.2f reads/file %6.2f log frames/file\n", what,
                cpu_us / files, static_cast<double>(writes) / files, static_cast<double>(reads) / files,
                static_cast<double>(frames) / files);
}

template <typename Write>
void measure(const char* what, int files, sqlite3* db, frame_count& count, Write write)
{
    long long writes0 = 0, reads0 = 0, writes1 = 0, reads1 = 0;
    count.appended = 0;
    io_calls(writes0, reads0);
    const double start = thread_cpu_us();
    write(db);
    const double cpu = thread_cpu_us() - start;
    io_calls(writes1, reads1);
    report(what, files, cpu, writes1 - writes0, reads1 - reads0, count.appended);
}

} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int batch = argc > 2 ? std::atoi(argv[2]) : 27;
    const int folders = argc > 3 ? std::atoi(argv[3]) : 1;
    if (files <= 0 || batch <= 0 || folders <= 0)
        return 2;
    const std::string home = make_bench_home("cache-rows-bench");
    if (home.empty())
        return 1;
    const std::string path = home + "/queue.db";
    const std::string peer_path = home + "/peer.db";

    // The task's folders on both sides and the listed remote rows.
    folderscachedb::init_folders_cache_db(path);
    {
        sqlconnection db(databaseframe::open_database(path));
        auto root = std::make_unique<FolderInfoCustom>();
        root->id = -1;
        root->sync_type = FolderInfoCustom::Full;
        for (int f = 1; f <= folders; ++f) {
            auto* folder = new FolderInfoCustom();
            folder->id = 1000000 + f;
            folder->parent_id = -1;
            folder->parent = root.get();
            folder->name = "folder " + std::to_string(f);
            root->folders.push_back(folder); // the root frees it
        }
        folderscachedb::add_folder(root.get(), 1, true, db.get(), folderscachedb::Transaction);
        folderscachedb::add_folder(root.get(), 1, false, db.get(), folderscachedb::Transaction);
        sqltransaction transaction(db.get());
        for (int i = 1; i <= files; ++i) {
            FileInfoCustom remote = file_of(i, 1000000 + 1 + (i - 1) * folders / files, false);
            // Listed without a creation date: the row takes the time of its write.
            remote.creation = QDateTime();
            folderscachedb::add_file(&remote, 1, false, db.get(), false);
        }
        transaction.commit();
    }
    std::filesystem::copy_file(path, peer_path);

    batches all;
    for (int start = 0; start < files; start += batch) {
        std::vector<cache_file_row> rows;
        for (int i = start; i < files && i < start + batch; ++i) {
            // Parallel transfers end nearly in listing order, each window of
            // eight in an order of its own.
            long long id = static_cast<long long>(i / 8) * 8 + (i * 5) % 8 + 1;
            if (id > files)
                id = i + 1;
            const long long parent = 1000000 + 1 + (id - 1) * folders / files;
            rows.push_back(cache_file_row::of(file_of(id, parent, true), 1, true));
            rows.push_back(cache_file_row::of(file_of(id, parent, false), 1, false));
        }
        all.push_back(std::move(rows));
    }

    frame_count queue_frames;
    frame_count peer_frames;
    sqlconnection queue_db(open_like_the_facade(path, queue_frames));
    sqlconnection peer_db(open_like_the_facade(peer_path, peer_frames));

    // Statements kept per connection, as on the facade's.
    statement_cache::attach(queue_db.get());
    statement_cache::attach(peer_db.get());
    // Queued beforehand: the transfers queue them, the writer only writes.
    std::vector<std::unique_ptr<folderscache_queue>> queued;
    for (const auto& rows : all) {
        queued.push_back(std::make_unique<folderscache_queue>());
        queued.back()->add(rows);
    }
    measure("queue (row writer)", files, queue_db.get(), queue_frames, [&](sqlite3* db) {
        for (const auto& queue : queued)
            queue->write(db);
    });
    measure("replacing add_file", files, peer_db.get(), peer_frames, [&](sqlite3* db) {
        for (auto& rows : all) {
            sqltransaction transaction(db);
            for (cache_file_row& row : rows)
                folderscachedb::add_file(&row.file, row.task, row.local, db, true);
            transaction.commit();
        }
    });
    statement_cache::detach(queue_db.get());
    statement_cache::detach(peer_db.get());
    std::error_code none;
    std::filesystem::remove_all(home, none);
    return 0;
}
