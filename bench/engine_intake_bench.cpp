// Remote intake and presync simplification of the event engine, on real
// config.db files.
// Intake: 50,000 platform events taken in while a task's events are
// generated, against 50,000 rows already stored (half of the events match a
// stored row), beside the same rows inserted bare in one transaction.
// Simplification: 20,000 queued events (5,000 locks and unlocks, 5,000
// repeated delete/add pairs, 5,000 others) beside 2,000 of the same mix.

#include "bench/bench_home.h"
#include "engine/EventManager.h"
#include "engine/eventnumber_batch.h"
#include "model/FolderInfoCustom.h"
#include "storage/TaskManager.h"
#include "storage/databaseframe.h"
#include "storage/databasesynchronisation.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <time.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;
using E = RemoteEventEntity;

constexpr int STORED = 50000;
constexpr int FOLDERS = 100;
constexpr long long FIRST_FOLDER = 500;

double ms_since(clock_type::time_point start)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// CPU time of the calling thread: on a loaded machine the wall time also
// counts the waits for a core, which the two measured parts do not share.
double thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

bool exec(sqlite3* db, const std::string& sql)
{
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Rows 1..count of task 1, not handled, in one transaction.
bool store_rows(sqlite3* db, long long first, int count, bool processed)
{
    sqltransaction transaction(db);
    sqlstatement insert(db, "INSERT INTO eventnumber VALUES(?, ?, ?, ?, ?);");
    for (long long id = first; id < first + count; ++id) {
        sqlite3_reset(insert.get());
        if (!insert.bind({1LL, std::to_string(id), std::string(processed ? "true" : "false"),
                          std::string("0"), std::string("14/12/2026")}) ||
            insert.step() != SQLITE_DONE)
            return false;
    }
    return transaction.commit();
}

RemoteEventEntity platform_event(long long id, int type, long long target, long long parent)
{
    RemoteEventEntity e(E::Platform);
    e.setEventId(id);
    e.setEventType(static_cast<E::EventType>(type));
    e.setTargetId(target);
    e.setParentId(parent);
    return e;
}

// The simplification mix, scaled: a quarter locks and unlocks, half repeated
// delete/add pairs of one file each (four events per file), a quarter others.
QList<remote_ptr> simplification_queue(int total, long long firstId)
{
    QList<remote_ptr> queue;
    long long id = firstId;
    const auto add = [&](int type, long long target) {
        RemoteEventEntity e = platform_event(id++, type, target, FIRST_FOLDER);
        e.setTaskId(1);
        queue.append(remote_ptr(new RemoteEventEntity(e)));
    };
    for (int i = 0; i < total / 4; ++i)
        add(i % 2 == 0 ? E::Lock : E::Unlock, 1000000 + i / 2);
    for (int i = 0; i < total / 8; ++i) {
        add(E::DelFile, 2000000 + i);
        add(E::AddFile, 2000000 + i);
        add(E::DelFile, 2000000 + i);
        add(E::AddFile, 2000000 + i);
    }
    while (queue.size() < total)
        add(E::ModFile, 3000000 + id);
    return queue;
}

double simplify_ms(EventManager& manager, sqlite3* db, int total, int& left)
{
    exec(db, "DELETE FROM eventnumber;");
    const long long firstId = 1;
    store_rows(db, firstId, total, false);
    for (const remote_ptr& e : simplification_queue(total, firstId))
        manager.addRemoteEvent(e);
    const auto start = clock_type::now();
    manager.runOnCoordinator([&] { manager.simplifyEvent(); });
    const double ms = ms_since(start);
    left = manager.getRemoteEventListSize();
    manager.removeRemoteEventInTask(1);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string home = make_bench_home("engine-bench");
    if (home.empty())
        return 1;

    auto* facade = databasesynchronisation::get_instance();
    SyncTask task;
    task.taskId = 1;
    task.remoteFolderId = 100;
    task.localPath = home + "/Ruved";
    task.fullySyncOnce = true;
    TaskManager::getInstance()->addTask(task);
    FolderInfoCustom root;
    root.id = -1;
    root.sync_type = FolderInfoCustom::Full;
    for (int i = 0; i < FOLDERS; ++i) {
        auto* folder = new FolderInfoCustom(); // the root frees its children
        folder->id = FIRST_FOLDER + i;
        folder->parent_id = -1;
        folder->parent = &root;
        folder->name = "f" + std::to_string(i);
        folder->sync_type = FolderInfoCustom::Full;
        root.folders.push_back(folder);
    }
    if (!facade->add_folder(&root, 1, true, true, false))
        return 1;

    sqlconnection config(databaseframe::open_database(facade->config_db_path()));
    sqlite3_busy_timeout(config.get(), 5000);
    store_rows(config.get(), 1, STORED, false);

    // Intake: ids 25,001..75,000, the first half matching stored rows.
    QList<RemoteEventEntity> batch;
    for (int i = 0; i < STORED; ++i)
        batch.append(
            platform_event(STORED / 2 + 1 + i, E::AddFile, 10000000 + i, FIRST_FOLDER + i % FOLDERS));
    {
        EventManager manager{engine_neighbours{}};
        manager.setEventManagerStatus(EventManager::Generating);
        const unsigned long long opensBefore = eventnumber_batch::connection_opens();
        const auto start = clock_type::now();
        const double intakeCpuStart = thread_cpu_ms();
        manager.addRemoteEventList(batch, true);
        const double intakeCpu = thread_cpu_ms() - intakeCpuStart;
        const double intakeMs = ms_since(start);
        const unsigned long long opens = eventnumber_batch::connection_opens() - opensBefore;
        const int queued = manager.getRemoteEventListSize();
        manager.removeRemoteEventInTask(1);

        // Peer: the 50,000 rows of the batch inserted bare in one transaction,
        // into a file holding the same 50,000 stored rows.
        const std::string peerPath = home + "/peer.db";
        sqlconnection peer(databaseframe::open_database(peerPath));
        exec(peer.get(), "CREATE TABLE eventnumber (taskid INTEGER, eventid TEXT, status TEXT, attempt TEXT, "
                         "lastretrydate TEXT); CREATE INDEX eventnumber_taskid_idx ON eventnumber (taskid);");
        store_rows(peer.get(), 1, STORED, false);
        const auto peerStart = clock_type::now();
        const double peerCpuStart = thread_cpu_ms();
        store_rows(peer.get(), STORED / 2 + 1, STORED, false);
        const double peerCpu = thread_cpu_ms() - peerCpuStart;
        const double peerMs = ms_since(peerStart);

        std::printf(
            "intake of %d events in generation, %d rows stored: %9.1f ms (%8.0f events/s), %d queued, "
            "%llu connection opens\n",
            STORED, STORED, intakeMs, STORED * 1000.0 / intakeMs, queued, opens);
        std::printf("bare insert of %d rows, one transaction:          %9.1f ms (%8.0f rows/s), 1 connection "
                    "open\n",
                    STORED, peerMs, STORED * 1000.0 / peerMs);
        std::printf("intake / bare insert: %.2fx (target: within 3x)\n", intakeMs / peerMs);
        std::printf("thread CPU time: intake %.1f ms, bare insert %.1f ms, %.2fx\n", intakeCpu, peerCpu,
                    intakeCpu / peerCpu);

        int leftSmall = 0;
        int leftLarge = 0;
        const double small = simplify_ms(manager, config.get(), 2000, leftSmall);
        const unsigned long long opensBeforeLarge = eventnumber_batch::connection_opens();
        const double large = simplify_ms(manager, config.get(), 20000, leftLarge);
        std::printf("simplification of  2,000 queued events: %9.1f ms (%d left)\n", small, leftSmall);
        std::printf("simplification of 20,000 queued events: %9.1f ms (%d left), %llu connection opens\n",
                    large, leftLarge, eventnumber_batch::connection_opens() - opensBeforeLarge);
        std::printf("20,000 / 2,000: %.2fx (target: within 15x)\n", large / small);
    }
    databasesynchronisation::dispose();
    std::filesystem::remove_all(home);
    return 0;
}
