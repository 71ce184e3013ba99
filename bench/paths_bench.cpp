// Path keys and sub-path checks run for every event and every state update;
// boost's lexically_normal is the peer they are compared with.
#include "MiscClasses/genericfilesystem.h"
#include "platform/file_move.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Gives 64 different absolute paths, each with doubled slashes, a "." part and two-byte UTF-8
// letters, so that normalising has real work to do. For i = 2 the path goes through
// "projets/2/./documents//" and its file name ends in "-14.pdf".
std::vector<std::string> sample_paths()
{
    std::vector<std::string> paths;
    for (int i = 0; i < 64; ++i)
        paths.push_back("/home/user//Brindlecove Ruved/projets/" + std::to_string(i) +
                        "/./documents//rapport-final-\xC3\xA9t\xC3\xA9-" + std::to_string(i * 7) + ".pdf");
    return paths;
}

// The samples are built before the timed loop. The index runs through them in turn and starts
// again after 64, so no single path is measured alone.
void BM_make_normalized_path(benchmark::State& state)
{
    const auto paths = sample_paths();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(genericfilesystem::make_normalized_path(paths[i++ % paths.size()]));
}
BENCHMARK(BM_make_normalized_path);

// Goes from string to path and back to string, because the function it is compared with also
// starts from a string.
void BM_boost_lexically_normal(benchmark::State& state)
{
    const auto paths = sample_paths();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            boost::filesystem::path(paths[i++ % paths.size()]).lexically_normal().string());
}
BENCHMARK(BM_boost_lexically_normal);

// The base has one slash where the samples have two ("user//Brindlecove"), so comparing the raw
// characters as a prefix would not match.
void BM_is_sub_path(benchmark::State& state)
{
    const auto paths = sample_paths();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            genericfilesystem::is_sub_path("/home/user/Brindlecove Ruved", paths[i++ % paths.size()], false));
}
BENCHMARK(BM_is_sub_path);

// The base is converted once, outside the loop; converting and normalising the sample is part of
// each turn's cost.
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

// Replacing a file: the checks of move_path around the one rename, against
// the bare rename. Both work in a fresh folder of the temporary root.
struct move_folder
{
    // Both files are made here because the first move of a benchmark needs a source and a file to
    // replace.
    move_folder()
    {
        namespace fs = boost::filesystem;
        path = (fs::temp_directory_path() / fs::unique_path("ruved-move-%%%%%%%%")).string();
        fs::create_directories(path);
        std::ofstream(path + "/a") << "payload";
        std::ofstream(path + "/b") << "old";
    }
    ~move_folder()
    {
        // With an error code the removal reports a failure without throwing, which a destructor
        // must not do.
        boost::system::error_code ec;
        boost::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// One turn is two moves and one small write. Only the first move replaces a file: it leaves no
// "a", so the move back goes to a free name.
void BM_move_path_file_over_file(benchmark::State& state)
{
    const move_folder folder;
    const std::string a = folder.path + "/a", b = folder.path + "/b";
    std::string error;
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::move_path(a, b, error));
        benchmark::DoNotOptimize(platform::move_path(b, a, error));
        // The move back took "b" away; writing it again gives the next turn a file to replace. The
        // "payload" file is back at "a" by then.
        std::ofstream(b) << "old";
    }
}
BENCHMARK(BM_move_path_file_over_file);

// Keeps the same two moves and one write per turn, so the difference between the two results comes
// from what move_path does beyond the rename.
void BM_rename_file_over_file(benchmark::State& state)
{
    const move_folder folder;
    const std::string a = folder.path + "/a", b = folder.path + "/b";
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::rename(a.c_str(), b.c_str()));
        benchmark::DoNotOptimize(std::rename(b.c_str(), a.c_str()));
        std::ofstream(b) << "old";
    }
}
BENCHMARK(BM_rename_file_over_file);

} // namespace

BENCHMARK_MAIN();
