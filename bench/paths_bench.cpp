// Path keys and sub-path checks run for every event and every state update;
// boost's lexically_normal is the peer they are compared with.
#include "MiscClasses/genericfilesystem.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <string>
#include <vector>

namespace {

std::vector<std::string> sample_paths()
{
    std::vector<std::string> paths;
    for (int i = 0; i < 64; ++i)
        paths.push_back("/home/user//Brindlecove Ruved/projets/" + std::to_string(i) +
                        "/./documents//rapport-final-\xC3\xA9t\xC3\xA9-" + std::to_string(i * 7) + ".pdf");
    return paths;
}

void BM_make_normalized_path(benchmark::State& state)
{
    const auto paths = sample_paths();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(genericfilesystem::make_normalized_path(paths[i++ % paths.size()]));
}
BENCHMARK(BM_make_normalized_path);

void BM_boost_lexically_normal(benchmark::State& state)
{
    const auto paths = sample_paths();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            boost::filesystem::path(paths[i++ % paths.size()]).lexically_normal().string());
}
BENCHMARK(BM_boost_lexically_normal);

void BM_is_sub_path(benchmark::State& state)
{
    const auto paths = sample_paths();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            genericfilesystem::is_sub_path("/home/user/Brindlecove Ruved", paths[i++ % paths.size()], false));
}
BENCHMARK(BM_is_sub_path);

void BM_boost_lexically_relative(benchmark::State& state)
{
    const auto paths = sample_paths();
    const boost::filesystem::path base("/home/user/Brindlecove Ruved");
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            boost::filesystem::path(paths[i++ % paths.size()]).lexically_normal().lexically_relative(base));
}
BENCHMARK(BM_boost_lexically_relative);

void BM_remove_base_from_absolute_path(benchmark::State& state)
{
    const auto paths = sample_paths();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(genericfilesystem::remove_base_from_absolute_path(
            "/home/user/Brindlecove Ruved", paths[i++ % paths.size()]));
}
BENCHMARK(BM_remove_base_from_absolute_path);

} // namespace

BENCHMARK_MAIN();
