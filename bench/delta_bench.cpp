// Block delta engine against rsync and md5sum, same run, same files.
//
// For each case an old version (what the platform holds) and a new version
// are written under a scratch folder (first argument, default /work/tmp).
// Bytes: the data the block upload body carries (and the whole body) against
// rsync's literal data (and total bytes sent) for the same pair of folders.
// Speed: planning (master-block digests of the new file plus the action list,
// the platform's signature computation left out) in MB/s against md5sum of
// the new file. Best of three timed runs; files are in the page cache. Each
// speed is given in wall time and in CPU time (the planning thread's, and
// md5sum's with its shell): on a machine shared with other work the CPU
// times compare the work itself.

#include "MiscClasses/logger.h"
#include "tests/transfer/delta_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace deltatest;
using clock_type = std::chrono::steady_clock;

namespace {

void write(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    ::pclose(pipe);
    return output;
}

// "Literal data: 1,234 bytes" -> 1234; -1 when absent.
long long stat_value(const std::string& stats, const std::string& label)
{
    const auto at = stats.find(label);
    if (at == std::string::npos)
        return -1;
    long long value = 0;
    bool any = false;
    for (std::size_t i = at + label.size(); i < stats.size(); ++i) {
        const char c = stats[i];
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            any = true;
        } else if (c != ',' && c != ' ') {
            break;
        }
    }
    return any ? value : -1;
}

double thread_cpu_seconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double children_cpu_seconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wall and CPU seconds, best of the rounds each.
struct timing
{
    double wall = 1e9;
    double cpu = 1e9;
};

// The platform's side, timed so its share can be taken out of the planning.
class timed_platform : public fake_platform
{
public:
    double seconds = 0;
    double cpu = 0;
    signaturetable* get_xor_and_md5_sigs(std::int64_t id, const std::vector<std::uint32_t>& masters) override
    {
        const auto start = clock_type::now();
        const double cpu_start = thread_cpu_seconds();
        signaturetable* table = fake_platform::get_xor_and_md5_sigs(id, masters);
        seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        cpu += thread_cpu_seconds() - cpu_start;
        return table;
    }
};

struct plan_result
{
    timing time;
    std::uint64_t data_bytes = 0;
    std::uint64_t body_bytes = 0;
    std::size_t copies = 0;
};

plan_result plan(const std::string& old, const std::string& path, std::uint64_t size)
{
    plan_result best;
    const md5hashlist remote = master_digests(old);
    for (int round = 0; round < 3; ++round) {
        timed_platform platform;
        platform.old = old;
        const auto start = clock_type::now();
        const double cpu_start = thread_cpu_seconds();
        md5hashlist local;
        std::unique_ptr<blockactionlist, void (*)(blockactionlist*)> actions(
            blockshandler::plan_upload(path, remote, size, 1, &platform, local), &free_action_list);
        const double seconds =
            std::chrono::duration<double>(clock_type::now() - start).count() - platform.seconds;
        const double cpu = thread_cpu_seconds() - cpu_start - platform.cpu;
        if (!actions) {
            std::cerr << "planning failed\n";
            std::exit(1);
        }
        std::vector<blockinterval*> intervals = blockshandler::get_intervals_from_add_blocks(*actions);
        plan_result r;
        r.time.wall = std::min(best.time.wall, seconds);
        r.time.cpu = std::min(best.time.cpu, cpu);
        r.data_bytes = blockshandler::data_part_size(intervals) - 1 -
                       blockshandler::data_record_prefix * intervals.size();
        r.copies =
            static_cast<std::size_t>(blockshandler::get_block_request_size(*actions, true, false) / 13);
        r.body_bytes = blockshandler::existing_file_header_size + 13 * r.copies +
                       blockshandler::data_part_size(intervals);
        free_intervals(intervals);
        best = r;
    }
    return best;
}

timing md5sum_time(const std::string& path)
{
    timing best;
    for (int round = 0; round < 3; ++round) {
        const auto start = clock_type::now();
        const double cpu_start = children_cpu_seconds();
        if (std::system(("md5sum '" + path + "' > /dev/null").c_str()) != 0)
            return timing{-1, -1};
        best.wall = std::min(best.wall, std::chrono::duration<double>(clock_type::now() - start).count());
        best.cpu = std::min(best.cpu, children_cpu_seconds() - cpu_start);
    }
    return best;
}

struct rsync_result
{
    long long literal = -1;
    long long sent = -1;
};

rsync_result rsync_between(const std::string& scratch, const std::string& old, const std::string& now)
{
    const std::string src = scratch + "/src", dst = scratch + "/dst";
    ::mkdir(src.c_str(), 0700);
    ::mkdir(dst.c_str(), 0700);
    write(src + "/file", now);
    write(dst + "/file", old);
    const std::string stats = run("rsync -rI --no-whole-file --stats '" + src + "/' '" + dst + "/' 2>&1");
    rsync_result r{stat_value(stats, "Literal data:"), stat_value(stats, "Total bytes sent:")};
    if (r.literal < 0)
        std::cerr << "rsync gave no literal data figure:\n" << stats;
    std::remove((src + "/file").c_str());
    std::remove((dst + "/file").c_str());
    ::rmdir(src.c_str());
    ::rmdir(dst.c_str());
    return r;
}

std::string periodic(std::size_t size)
{
    const std::string period = "0123456789ab";
    std::string out;
    out.reserve(size);
    while (out.size() < size)
        out += period;
    out.resize(size);
    return out;
}

struct bench_case
{
    std::string name;
    std::string old;
    std::string now;
    bool bytes;
    bool speed;
};

} // namespace

int main(int argc, char** argv)
{
    logger::get_instance()->set_loggingLevel(LoggingLevel::ERROR);
    const std::string base = argc > 1 ? argv[1] : "/work/tmp";
    ::mkdir(base.c_str(), 0700);
    std::string scratch = base + "/delta-bench-XXXXXX";
    if (!::mkdtemp(&scratch[0])) {
        std::cerr << "cannot create a scratch folder under " << base << "\n";
        return 1;
    }
    const std::string path = scratch + "/new";

    std::vector<bench_case> cases;
    {
        std::string old = random_bytes(256 * MiB, 1);
        std::string now = old;
        const std::string change = random_bytes(MiB, 2);
        now.replace(128 * MiB + 500000, MiB, change);
        cases.push_back(
            {"a) 1 MiB changed in the middle of 256 MiB", std::move(old), std::move(now), true, true});
    }
    {
        std::string old = random_bytes(64 * MiB, 3);
        cases.push_back({"b) 3-byte insert at the start of 64 MiB", old, "xyz" + old, true, false});
    }
    {
        std::string old = random_bytes(64 * MiB, 4);
        std::string now = old;
        std::mt19937_64 engine(5);
        for (int i = 0; i < 100; ++i)
            now[engine() % now.size()] ^= 0x5a;
        cases.push_back(
            {"c) 100 scattered 1-byte edits in 64 MiB", std::move(old), std::move(now), true, false});
    }
    cases.push_back(
        {"random 64 MiB, no match", random_bytes(64 * MiB, 6), random_bytes(64 * MiB, 7), false, true});
    // The old version is one master block of the same 12-byte period; the new
    // one starts one byte later, so no master block matches and every key of
    // the old version recurs all over the new file.
    cases.push_back({"12-byte period, 64 MiB, old version shares its keys", periodic(MiB),
                     "x" + periodic(64 * MiB), false, true});

    std::printf("%-52s %12s %12s %12s %12s %7s\n", "case", "our data", "our body", "rsync lit.", "rsync sent",
                "ratio");
    std::vector<std::string> speed_lines;
    for (const bench_case& c : cases) {
        write(path, c.now);
        const plan_result ours = plan(c.old, path, c.now.size());
        if (c.bytes) {
            const rsync_result theirs = rsync_between(scratch, c.old, c.now);
            std::printf("%-52s %12llu %12llu %12lld %12lld %7.3f\n", c.name.c_str(),
                        static_cast<unsigned long long>(ours.data_bytes),
                        static_cast<unsigned long long>(ours.body_bytes), theirs.literal, theirs.sent,
                        theirs.literal > 0 ? static_cast<double>(ours.data_bytes) / theirs.literal : 0.0);
        }
        if (c.speed) {
            const timing md5 = md5sum_time(path);
            const double mb = c.now.size() / 1e6;
            char line[256];
            std::snprintf(line, sizeof line, "%-52s %8.1f %8.1f %6.3f   %8.1f %8.1f %6.3f", c.name.c_str(),
                          mb / ours.time.wall, md5.wall > 0 ? mb / md5.wall : 0.0,
                          md5.wall > 0 ? md5.wall / ours.time.wall : 0.0, mb / ours.time.cpu,
                          md5.cpu > 0 ? mb / md5.cpu : 0.0, md5.cpu > 0 ? md5.cpu / ours.time.cpu : 0.0);
            speed_lines.push_back(line);
        }
        std::remove(path.c_str());
    }
    std::printf("\n%-52s %8s %8s %6s   %8s %8s %6s\n", "planning speed (MB/s)", "ours", "md5sum", "ratio",
                "ours cpu", "md5 cpu", "ratio");
    for (const std::string& line : speed_lines)
        std::printf("%s\n", line.c_str());
    ::rmdir(scratch.c_str());
    return 0;
}
