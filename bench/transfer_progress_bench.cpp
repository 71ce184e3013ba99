// Progress reports of the transfer broadcast: one million reports from four
// threads (one transfer each, 250,000 reports of 4 KiB), while the
// application's thread announces the changes; beside the same number of bare
// lock/unlock pairs of one shared mutex by the same four threads, the least a
// report under the broadcast's one mutex can cost.
// Prints the cost per call of both and the progress signals per transfer; a
// second, paced run (a 5 ms pause every 1,000 reports, so that each transfer
// spans well over 100 windows) shows the one-percent cap on the signals.

#include "transfer/TransferBroadcast.h"

#include <QCoreApplication>
#include <QMutex>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int THREADS = 4;
constexpr int REPORTS = 250000;
constexpr quint64 DELTA = 4096;

QString path_of(int i)
{
    return QStringLiteral("/bench/transfer-%1.bin").arg(i);
}

QString paced_path_of(int i)
{
    return QStringLiteral("/bench/paced-%1.bin").arg(i);
}

// Runs body on four threads while the application's thread serves its event
// loop; gives the mean wall time per call in nanoseconds.
template <typename Body> double per_call_ns(QCoreApplication& app, Body body)
{
    std::atomic<int> running{THREADS};
    std::vector<std::thread> threads;
    const clock_type::time_point start = clock_type::now();
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            body(t);
            --running;
        });
    while (running.load() > 0)
        app.processEvents(QEventLoop::AllEvents, 5);
    const double elapsed = std::chrono::duration<double, std::nano>(clock_type::now() - start).count();
    for (std::thread& thread : threads)
        thread.join();
    return elapsed / (static_cast<double>(THREADS) * REPORTS);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TransferBroadcast broadcast;
    std::map<QString, int> updates;
    std::map<QString, int> ends;
    QObject::connect(&broadcast, &TransferBroadcast::transferUpdated,
                     [&](const QString& path, quint64) { ++updates[path]; });
    QObject::connect(&broadcast, &TransferBroadcast::transferEnded,
                     [&](const QString& path) { ++ends[path]; });
    for (int t = 0; t < THREADS; ++t) {
        broadcast.startDownload(path_of(t));
        broadcast.setTransferSize(path_of(t), DELTA * REPORTS);
    }
    app.processEvents();

    const double reports = per_call_ns(app, [&](int t) {
        const QString path = path_of(t);
        for (int i = 0; i < REPORTS; ++i)
            broadcast.updateTransfer(path, DELTA);
    });
    // The last report of each transfer reached its size: wait for the ends.
    const clock_type::time_point deadline = clock_type::now() + std::chrono::seconds(10);
    while (ends.size() < static_cast<std::size_t>(THREADS) && clock_type::now() < deadline)
        app.processEvents(QEventLoop::AllEvents, 5);

    QMutex mutex;
    quint64 shared = 0;
    const double bare = per_call_ns(app, [&](int) {
        for (int i = 0; i < REPORTS; ++i) {
            mutex.lock();
            shared += DELTA;
            mutex.unlock();
        }
    });

    for (int t = 0; t < THREADS; ++t) {
        broadcast.startUpload(paced_path_of(t));
        broadcast.setTransferSize(paced_path_of(t), DELTA * REPORTS);
    }
    const clock_type::time_point paced_start = clock_type::now();
    per_call_ns(app, [&](int t) {
        const QString path = paced_path_of(t);
        for (int i = 0; i < REPORTS; ++i) {
            if (i % 1000 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            broadcast.updateTransfer(path, DELTA);
        }
    });
    const double paced_ms =
        std::chrono::duration<double, std::milli>(clock_type::now() - paced_start).count();
    const clock_type::time_point paced_deadline = clock_type::now() + std::chrono::seconds(10);
    while (ends.size() < static_cast<std::size_t>(2 * THREADS) && clock_type::now() < paced_deadline)
        app.processEvents(QEventLoop::AllEvents, 5);

    std::printf("updateTransfer, %d threads x %d reports: %.1f ns per call\n", THREADS, REPORTS, reports);
    std::printf("peer, bare lock/unlock of one shared mutex, same threads and count: %.1f ns per call\n",
                bare);
    for (int t = 0; t < THREADS; ++t)
        std::printf("transfer %d: %d progress signals, %d end signal(s)\n", t, updates[path_of(t)],
                    ends[path_of(t)]);
    std::printf("paced run, %.0f ms:\n", paced_ms);
    for (int t = 0; t < THREADS; ++t)
        std::printf("transfer %d: %d progress signals, %d end signal(s)\n", t, updates[paced_path_of(t)],
                    ends[paced_path_of(t)]);
    return shared == DELTA * THREADS * REPORTS ? 0 : 1;
}
