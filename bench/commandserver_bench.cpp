// Requests per second and latency of the local command server: 1, then 8
// clients ask the badge state ("get_status") of 10,000 files of a task, one
// connection per request as file managers do; then the same number of
// "upd" requests, which touch no path, for the cost of the connection alone.
// Client counts given as arguments replace 1 and 8 (for counting the
// server's work per request with perf stat on one of them, as
// bench/commandserver_perf.sh does); RUVED_BENCH_ONLY=get_status (or upd)
// runs that request alone.
#include "bench/bench_home.h"
#include "ipc/commandserver/commandserver.h"
#include "ipc/commandserver/commandserverwindows.h"
#include "model/state_manager.h"
#include "storage/statestore.h"

#include <QCoreApplication>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int files = 10000;

class no_windows : public commandserverwindows
{
public:
    void open_share_link(const std::vector<std::string>&) override {}
    void open_upload_link(const std::string&) override {}
    void show_notice(const QString&, const QString&, bool, std::function<void(int)>) override {}
};

// One request on its own connection; the reply, read until the server closes.
std::string ask(quint16 port, const std::string& line)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
        char buffer[256];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;)
            reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

void run(const char* name, int clients, quint16 port, const std::vector<std::string>& lines,
         const std::string& expected)
{
    std::vector<std::vector<double>> latencies(clients);
    std::atomic<int> wrong{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            for (std::size_t i = static_cast<std::size_t>(c); i < lines.size(); i += clients) {
                const auto before = std::chrono::steady_clock::now();
                if (ask(port, lines[i]) != expected)
                    ++wrong;
                latencies[static_cast<std::size_t>(c)].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before)
                        .count());
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> all;
    for (const auto& list : latencies)
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    const auto at = [&](double q) {
        return all[static_cast<std::size_t>(q * static_cast<double>(all.size() - 1))];
    };
    std::printf(
        "%-10s %d client(s) %6zu requests  %8.0f req/s  p50 %6.2f ms  p99 %6.2f ms  max %7.2f ms  wrong %d\n",
        name, clients, all.size(), static_cast<double>(all.size()) / seconds, at(0.5), at(0.99), all.back(),
        wrong.load());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string home = make_bench_home("commandserver-bench");
    if (home.empty())
        return 1;
    // The states are written to their cache once, before the runs: without
    // a cache the writer would try again every second during them.
    install_database_state_store();
    const std::string base = home + "/Sync";
    std::filesystem::create_directories(base);
    state_manager* states = state_manager::get_instance();
    states->register_task(1, base);
    std::vector<std::string> status_lines, plain_lines;
    for (int i = 0; i < files; ++i) {
        const std::string path = base + "/file" + std::to_string(i) + ".txt";
        std::ofstream(path) << i;
        states->set_state(1, path, FileStatus::Ok, LockType::NoLock, false);
        status_lines.push_back("get_status|" + path + "\n");
        plain_lines.push_back("upd\n");
    }
    states->flush_database_writes();
    syncjob task;
    task.id = 1;
    task.local_folder = base;
    commandserver server(std::make_shared<no_windows>(), "1.0");
    server.start({task});
    const quint16 port = server.wait_for_port(20000);
    if (port == 0)
        return 1;
    std::printf("command server on 127.0.0.1:%u, one connection per request\n", port);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::max(1, std::atoi(argv[i])));
    if (counts.empty())
        counts = {1, 8};
    const char* const only_env = std::getenv("RUVED_BENCH_ONLY");
    const std::string only = only_env == nullptr ? "" : only_env;
    for (const int clients : counts) {
        if (only.empty() || only == "get_status")
            run("get_status", clients, port, status_lines, "1 1\r\n");
        if (only.empty() || only == "upd")
            run("upd", clients, port, plain_lines, "0|1.0\r\n");
    }
    server.stop();
    states->unregister_task(1);
    std::filesystem::remove_all(home);
    return 0;
}
