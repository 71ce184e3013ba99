#pragma once

// The client program (the product's own start-up, engine, executor,
// transfers and watcher) run as a child process against a local platform
// served by the benchmark itself over loopback HTTP (or HTTPS), in a home folder of its
// own. The platform stays in reach for the benchmark: it adds files, reads
// the tree and counts requests without going through the wire.
#include "tests/support/temp_env.h"
#include "tools/localplatform/fake_platform.h"

#include <QProcess>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace clientbench {

struct bench_file
{
    std::string path; // "folder/name" in the synchronised folder
    std::string content;
};

// Files of random bytes in folders of a thousand ("d0/f0.bin", ...).
std::vector<bench_file> numbered_files(int count, std::size_t size, unsigned seed);

class client_process
{
public:
    // `transfers`: the parallel transfers the platform tells the client to use.
    // With `tls` the platform speaks HTTPS, its per-run authority handed to
    // the program through SSL_CERT_FILE.
    explicit client_process(int transfers, bool tls = false);
    ~client_process();
    client_process(const client_process&) = delete;
    client_process& operator=(const client_process&) = delete;

    // False (with the reason on stderr) when the configuration could not be written.
    bool configured() const { return configured_; }

    ruvedtest::FakePlatform& platform() { return platform_; }
    // The synchronised platform folder and its place on the disk.
    std::uint64_t work() const { return work_; }
    const std::string& sync_folder() const { return sync_folder_; }
    std::string scratch(const std::string& name) const { return home_.tmp() + "/" + name; }
    const std::string& author() const { return author_; }
    // The task's folder (the platform's spaces inside), its id and the
    // client's sign-in token.
    const std::string& task_folder() const { return task_folder_; }
    int task_id() const { return task_id_; }
    const std::string& token() const { return token_; }
    // The account's language, the one the program shows the spaces in.
    const std::string& language() const { return language_; }

    // Puts the files on the platform at once (no events: before the start).
    bool add_files(const std::vector<bench_file>& files);
    // Waits until every file is on the disk with its size.
    bool wait_all_present(const std::vector<bench_file>& files, std::chrono::milliseconds limit);

    bool start();
    // SIGTERM, then waits for the end (true when it ended by itself in time).
    bool stop();
    // The most frequent kinds of platform requests since request number `first`
    // ("GET /api/file/N/download x10000, ...").
    std::string request_summary(std::size_t first = 0, std::size_t kinds = 6) const;

    bool running() const { return program_.state() != QProcess::NotRunning; }
    // The program's own process: under a wrapper that forks it ("perf stat --"),
    // the wrapper's child, so that signals and figures reach the program itself.
    pid_t pid() const;

private:
    ruvedtest::FakeHome home_;
    ruvedtest::FakePlatform platform_;
    std::string author_;
    std::uint64_t work_ = 0;
    std::string sync_folder_;
    bool configured_ = false;
    std::string task_folder_;
    int task_id_ = 0;
    std::string token_;
    std::string language_;
    QProcess program_;
};

// The client started afresh on `files` put on the platform, until all are on
// the disk, then stopped and started again on the state it kept: a client
// tracking those files. Seconds of the first synchronisation; < 0 on failure.
double synchronise_and_restart(client_process& client, const std::vector<bench_file>& files,
                               std::chrono::minutes limit);

// Waits until the process used less than `share` of one core over a whole
// `window`; seconds waited, < 0 when that did not happen within `limit`.
double wait_settled(pid_t pid, std::chrono::seconds window, double share, std::chrono::minutes limit);

// Polls until the condition holds or the limit passes; true when it held.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                std::chrono::milliseconds step = std::chrono::milliseconds(20));

double seconds_since(std::chrono::steady_clock::time_point start);

// CPU time (user + system, every thread) of a process in seconds; < 0 when unreadable.
double cpu_seconds(pid_t pid);
// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); -1 when unreadable.
long status_kib(pid_t pid, const std::string& key);
// Runs the command of RUVED_BENCH_PROBE, when set, with the pid and the
// moment's name (a heap dump, a debugger asking the allocator for its figures).
void run_probe(pid_t pid, const char* moment);

// The value at that fraction (0..1) of the sorted values.
double percentile(std::vector<double> values, double fraction);

} // namespace clientbench
