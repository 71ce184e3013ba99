// The transfer bookkeeping of a first synchronisation's downloads, without
// the transfers: the coordinator queues N downloads (a broadcast record and a
// pending entry each), then eight threads take them as the transfer slots do
// (the size, the timer's start and one progress report of the whole file)
// and end them (the broadcast's end, the entry done), while the application's
// thread runs the broadcast's passes.
// Prints, for the queueing and for the rest, the process's CPU time and its
// malloc calls per download. Arguments: downloads (default 10000), bytes per
// file (4096).

#include "api/safe_transfer_timer.h"
#include "http/connectionspeedmanager.h"
#include "transfer/TransferBroadcast.h"

#include <QCoreApplication>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

std::atomic<unsigned long> mallocs{0};

constexpr int SLOTS = 8;

double cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct phase
{
    double cpu = cpu_seconds();
    unsigned long allocations = mallocs.load();

    void print(const char* name, int count) const
    {
        std::printf("%s: %.2f us of CPU and %.2f malloc calls per download\n", name,
                    (cpu_seconds() - cpu) * 1e6 / count,
                    static_cast<double>(mallocs.load() - allocations) / count);
    }
};

} // namespace

// Every allocation of the process, Qt's included, passes here.
extern "C" void* malloc(std::size_t size) noexcept
{
    mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const unsigned long bytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 4096;
    TransferBroadcast* const broadcast = TransferBroadcast::getInstance();
    ConnectionSpeedManager* const manager = ConnectionSpeedManager::get_instance();
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
        paths.push_back("/home/user/Brindlecove/first sync/folder-" + std::to_string(i % 97) + "/file-" +
                        std::to_string(i) + ".bin");
    std::vector<unsigned int> ids(paths.size());

    const phase queueing;
    for (int i = 0; i < count; ++i) {
        broadcast->startDownload(QString::fromStdString(paths[i]));
        ids[i] = manager->create_pending_transfer(1, paths[i], TransferDirection::DOWNLOAD);
    }
    app.processEvents();
    queueing.print("queueing", count);

    const phase transfers;
    std::atomic<int> running{SLOTS};
    std::vector<std::thread> workers;
    for (int s = 0; s < SLOTS; ++s)
        workers.emplace_back([&, s] {
            for (int i = s; i < count; i += SLOTS) {
                broadcast->setTransferSize(QString::fromStdString(paths[i]), bytes);
                safe_transfer_timer timer(1, paths[i], bytes, 0);
                timer.start();
                timer.progress(bytes, true);
                broadcast->endTransfer(QString::fromStdString(paths[i]));
                manager->mark_transfer_as_done(ids[i]);
            }
            --running;
        });
    while (running.load() > 0)
        app.processEvents(QEventLoop::AllEvents, 5);
    for (std::thread& worker : workers)
        worker.join();
    // A report landing between a pass and the return of its token waits for
    // the next report's pass: the last one is announced here.
    app.processEvents();
    broadcast->update();
    transfers.print("size, start, report and end", count);
    if (!broadcast->transfers().isEmpty()) {
        std::printf("records left in the table: %d\n", static_cast<int>(broadcast->transfers().size()));
        return 1;
    }
    return 0;
}
