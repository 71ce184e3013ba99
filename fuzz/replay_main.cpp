// Runs a harness over files and folders of inputs, without libFuzzer: the
// seed corpus and the regression inputs are replayed in every build.
// Usage: fuzz_replay <harness> <file or folder>...
#include "fuzz_harnesses.h"

#include <QCoreApplication>
#include <boost/filesystem.hpp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using harness_run = int (*)(const std::uint8_t*, std::size_t);

// Runs one file and returns 1 for the caller to add up. The harness's own result is ignored: a
// broken invariant traps, so it never gets back here. A file that cannot be opened is replayed as
// empty input and still counts.
int replay(harness_run run, const boost::filesystem::path& file)
{
    std::ifstream in(file.string(), std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return 1;
}

// Needs an exact name match; null makes main print the usage and the known names.
harness_run find_harness(const char* name)
{
    for (const fuzz_harness& harness : fuzz_harnesses)
        if (std::strcmp(harness.name, name) == 0)
            return harness.run;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    const harness_run run = argc > 1 ? find_harness(argv[1]) : nullptr;
    if (run == nullptr) {
        std::fprintf(stderr, "usage: %s <harness> <file or folder>...; harnesses:", argv[0]);
        for (const fuzz_harness& harness : fuzz_harnesses)
            std::fprintf(stderr, " %s", harness.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    int count = 0;
    for (int i = 2; i < argc; ++i) {
        const boost::filesystem::path path(argv[i]);
        if (boost::filesystem::is_directory(path)) {
            // Goes one level deep: files in subfolders are not replayed.
            for (boost::filesystem::directory_iterator it(path), end; it != end; ++it)
                if (boost::filesystem::is_regular_file(it->path()))
                    count += replay(run, it->path());
        } else if (boost::filesystem::is_regular_file(path)) {
            // A path that is neither folder nor regular file is skipped without a message and adds
            // nothing to the count.
            count += replay(run, path);
        }
    }
    std::printf("%d inputs replayed\n", count);
    // Replaying nothing is a failure, so an empty folder or mistyped path cannot pass as a good
    // run. Exit code 2 is kept for wrong usage.
    return count > 0 ? 0 : 1;
}
