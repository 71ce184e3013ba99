// Workers call apimanager::get_api(version, copy) before every use of their
// client copy: with an unchanged version it must copy nothing. Measured next
// to the copying call (a stale version) in the same run.
#include "api/apimanager.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

static void GetApiUnchangedVersion(benchmark::State& state)
{
    apimanager* manager = apimanager::get_instance();
    unsigned int version = 0;
    apifunctions copy;
    manager->get_api(version, copy);
    for (auto _ : state) {
        manager->get_api(version, copy);
        benchmark::DoNotOptimize(version);
    }
}
BENCHMARK(GetApiUnchangedVersion);

static void GetApiStaleVersion(benchmark::State& state)
{
    apimanager* manager = apimanager::get_instance();
    apifunctions copy;
    for (auto _ : state) {
        unsigned int version = 0;
        manager->get_api(version, copy);
        benchmark::DoNotOptimize(version);
    }
}
BENCHMARK(GetApiStaleVersion);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    apimanager::dispose();
    return 0;
}
