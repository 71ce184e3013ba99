// MD5 throughput of md5methods::hash(path) against the system's md5sum on the
// same file, in the same run. Usage: md5_bench [size_mib] [rounds] [folder]
#include "MiscClasses/md5methods.h"

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Creates or truncates the file and fills it with `size` generated bytes. False when it cannot be
// opened or a write fails.
bool make_file(const std::string& path, long long size)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    std::vector<unsigned char> block(1 << 20);
    // A fixed seed gives the same bytes in every run. It must not be zero: the shifts and xors
    // below would then yield only zeros.
    unsigned long long state = 0x9e3779b97f4a7c15ull;
    for (long long written = 0; written < size;) {
        for (auto& b : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            b = static_cast<unsigned char>(state);
        }
        // The last block may be partial: 2.5 MiB is written as 1, 1 and 0.5 MiB.
        const long long chunk = std::min<long long>(static_cast<long long>(block.size()), size - written);
        // A short write counts as a failure too, so a full disk ends the run instead of leaving a
        // smaller file to measure.
        if (::write(fd, block.data(), static_cast<size_t>(chunk)) != chunk) {
            ::close(fd);
            return false;
        }
        written += chunk;
    }
    ::close(fd);
    return true;
}

// md5sum prints 32 hex digits before the file name, and only those are kept. If it cannot start,
// the result is empty. Callers that time this also count the start of the process.
std::string run_md5sum(const std::string& path)
{
    QProcess p;
    p.start("md5sum", {QString::fromStdString(path)});
    // -1 lifts QProcess's default limit of 30 seconds, which a large file could exceed.
    p.waitForFinished(-1);
    return p.readAllStandardOutput().left(32).toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long long mib = argc > 1 ? std::atoll(argv[1]) : 2048;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string folder = argc > 3 ? argv[3] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    // The process id keeps simultaneous runs in one folder apart.
    const std::string path = folder + "/md5_bench_" + std::to_string(::getpid()) + ".bin";
    const long long size = mib * 1024 * 1024;

    std::printf("file: %s, %lld MiB of pseudo-random bytes, %d rounds\n", path.c_str(), mib, rounds);
    if (!make_file(path, size)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    // Warm the page cache so both readers see the same state.
    run_md5sum(path);

    double best_ours = 1e30, best_theirs = 1e30;
    std::string ours, theirs;
    for (int r = 0; r < rounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        ours = md5methods::hash(path);
        const double t_ours = seconds_since(start);
        start = std::chrono::steady_clock::now();
        theirs = run_md5sum(path);
        const double t_theirs = seconds_since(start);
        // The fastest round counts, as other load on the machine can only slow a round down.
        best_ours = std::min(best_ours, t_ours);
        best_theirs = std::min(best_theirs, t_theirs);
        // Sizes are given in MiB but rates in decimal MB: 2048 MiB read in 2 s shows as 1073.7
        // MB/s.
        std::printf("round %d: md5methods %.1f MB/s, md5sum %.1f MB/s\n", r + 1, size / t_ours / 1e6,
                    size / t_theirs / 1e6);
    }
    ::unlink(path.c_str());

    const double mbs_ours = size / best_ours / 1e6;
    const double mbs_theirs = size / best_theirs / 1e6;
    // A ratio above 1 means md5methods was faster.
    std::printf("best: md5methods %.1f MB/s, md5sum %.1f MB/s, ratio %.3f\n", mbs_ours, mbs_theirs,
                mbs_ours / mbs_theirs);
    std::printf("digests %s (%s / %s)\n", ours == theirs ? "match" : "DIFFER", ours.c_str(), theirs.c_str());
    // The digests compared are those of the last round.
    return ours == theirs ? 0 : 2;
}
