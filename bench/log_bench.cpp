// Cost of a log call from 8 threads (1,000,000 calls in all) and whether the
// writer thread keeps up, against a peer that writes each line itself with
// one system write under a mutex (what a synchronous log would do).

#include "MiscClasses/logger.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kThreads = 8;
constexpr int kTotalCalls = 1000000;
constexpr int kPerThread = kTotalCalls / kThreads;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename Body> double run_threads(Body body)
{
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&body, t] {
            for (int i = 0; i < kPerThread; ++i)
                body(t, i);
        });
    for (auto& thread : threads)
        thread.join();
    return seconds_since(start);
}

long count_lines(const std::string& path)
{
    if (!fs::exists(path))
        return 0;
    std::ifstream in(path);
    long lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}

std::string text_of(int t, int i)
{
    return "[BENCH] thread " + std::to_string(t) + " appel " + std::to_string(i) +
           " : /home/user/Brindlecove Ruved/dossier/fichier.txt";
}

// The log rotates past 50 MiB: count the archives too.
long count_logged_lines(const std::string& dir)
{
    long lines = count_lines(dir + "/log.txt");
    for (int n = 1; n <= 4; ++n)
        lines += count_lines(dir + "/log_archive_" + std::to_string(n) + ".txt");
    return lines;
}

} // namespace

int main()
{
    char pattern[] = "/tmp/ruved-logbench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const std::string dir = pattern;
    const std::string path = dir + "/log.txt";

    logger* log = logger::get_instance();
    log->set_loggingLevel(LoggingLevel::DEBUG);
    if (!log->set_logging_to_file(path))
        return 1;

    // 1. Calls below the minimum level (not written).
    log->set_loggingLevel(LoggingLevel::WARN);
    const double filtered = run_threads(
        [log](int t, int i) { log->log(text_of(t, i), LoggingLevel::DEBUG, guilogging::NO_GUI); });

    // 2. Written calls; then the time the writer needs to finish its queue
    // (dispose writes every pending line before the thread ends).
    log->set_loggingLevel(LoggingLevel::DEBUG);
    const double calls =
        run_threads([log](int t, int i) { log->log(text_of(t, i), LoggingLevel::INFO, guilogging::NO_GUI); });
    const auto drain_start = Clock::now();
    logger::dispose();
    const double drain = seconds_since(drain_start);
    const long written = count_logged_lines(dir);

    // 3. Peer: every caller formats the same line and writes it itself.
    const std::string peer_path = dir + "/peer.txt";
    const int fd = ::open(peer_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::mutex peer_mutex;
    const double peer = run_threads([&](int t, int i) {
        std::string line = logger::format_line(logger::current_date(), text_of(t, i), LoggingLevel::INFO,
                                               guilogging::NO_GUI) +
                           "\n";
        std::lock_guard<std::mutex> lock(peer_mutex);
        if (::write(fd, line.data(), line.size()) < 0)
            std::abort();
    });
    ::close(fd);

    std::printf("log calls, %d threads, %d calls in all\n", kThreads, kTotalCalls);
    std::printf(
        "  asynchronous logger : %.3f s for the calls, %.0f ns of wall time per call, %.0f ns per call on "
        "its thread\n",
        calls, calls * 1e9 / kTotalCalls, calls * 1e9 * kThreads / kTotalCalls);
    std::printf("  writer drain after the last call: %.3f s; lines in the log and its archives: %ld of %d\n",
                drain, written, kTotalCalls);
    std::printf("  below the minimum level: %.3f s, %.0f ns per call\n", filtered,
                filtered * 1e9 / kTotalCalls);
    std::printf("  peer (synchronous write per line under a mutex): %.3f s, %.0f ns per call\n", peer,
                peer * 1e9 / kTotalCalls);
    std::printf("  peer lines: %ld\n", count_lines(peer_path));

    std::error_code ec;
    fs::remove_all(dir, ec);
    return written == kTotalCalls ? 0 : 2;
}
