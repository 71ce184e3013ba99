// Flush of event numbers into config.db: the batch writer on the default
// rollback journal, against the same flush with the journal kept in memory
// (the faster but crash-unsafe mode), and against one INSERT per event.
#include "storage/databaseaccess.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Each call gets a directory of its own, so no benchmark starts with rows left by another. Failure
// aborts, since there would be nothing to measure.
std::string fresh_db()
{
    // Has to be a writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/ruved-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        std::abort();
    const std::string path = std::string(dir) + "/config.db";
    if (!databaseaccess::init_config_db(path))
        std::abort();
    return path;
}

// Consecutive ids from `first`, all under key 1, with every third flag true: count 5 and first 10
// give 10 to 14, true for 10 and 13.
eventnumbersmap numbers_of(int count, unsigned long long first)
{
    eventnumbersmap numbers;
    for (int i = 0; i < count; ++i)
        numbers[1][first + static_cast<unsigned long long>(i)] = i % 3 == 0;
    return numbers;
}

// The directory is cut from the path at the last slash and goes second, as rmdir only removes an
// empty one.
void remove_db(const std::string& path)
{
    std::remove(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
}

// Flushes of state.range(0) new numbers each; the memory journal is the
// comparison peer.
void batch_flushes(benchmark::State& state, bool memory_journal)
{
    const std::string path = fresh_db();
    sqlconnection db(databaseaccess::open_database(path));
    // Set before the loop, so the switch itself isn't timed and every flush of this run uses it.
    if (memory_journal)
        databaseaccess::make_request("PRAGMA journal_mode = MEMORY", db.get());
    unsigned long long first = 1;
    for (auto _ : state) {
        // Built inside the timed loop in both journal modes, so its cost is in both figures.
        const eventnumbersmap numbers = numbers_of(static_cast<int>(state.range(0)), first);
        // Moves past the ids just used, so each flush brings new ones: with 250 a flush, 1 to 250,
        // then 251 to 500.
        first += static_cast<unsigned long long>(state.range(0));
        if (!databaseaccess::add_events_numbers(&numbers, db.get()))
            state.SkipWithError("flush failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    remove_db(path);
}

void BM_BatchFlush(benchmark::State& state)
{
    batch_flushes(state, false);
}

void BM_BatchFlushMemoryJournal(benchmark::State& state)
{
    batch_flushes(state, true);
}

// The ids keep counting across iterations, so no event is inserted twice. No transaction is opened
// around the inner loop here.
void BM_OneInsertPerEvent(benchmark::State& state)
{
    const std::string path = fresh_db();
    sqlconnection db(databaseaccess::open_database(path));
    long long id = 1;
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i) {
            RemoteEventEntity e(RemoteEventEntity::Platform);
            e.setEventId(id++);
            e.setTaskId(1);
            if (!databaseaccess::addEvent(e, db.get()))
                state.SkipWithError("insert failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    remove_db(path);
}

} // namespace

BENCHMARK(BM_BatchFlush)->Arg(250)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchFlushMemoryJournal)->Arg(250)->Arg(5000)->Unit(benchmark::kMillisecond);
// Shares the size 250 with the batch benchmarks, which is where the figures can be compared
// directly.
BENCHMARK(BM_OneInsertPerEvent)->Arg(250)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
