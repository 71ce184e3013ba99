// The tray popup's transfer list with 1,000 transfers: the time to build the
// list, then the GUI thread's longest stall and its frame times while four
// transfer threads report the 1,000 transfers' sizes, progress and ends
// through the transfer broadcast, and the time until every row is gone.
//
//   tray_list_bench [--transfers N] [--seconds S]
//
// The list is shown (offscreen) in a popup-sized window, so rows are painted
// as the user would see them. A 1 ms timer on the GUI thread measures how
// late the event loop serves it: the stall. A frame is one pass of the
// window's paint; the target is under 16 ms for both.
#include "MiscClasses/internationalizationmanager.h"
#include "gui/tray/mainmenuwidget.h"
#include "resources/resources_init.h"
#include "tests/support/temp_env.h"
#include "transfer/TransferBroadcast.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QStandardItemModel>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int THREADS = 4;
constexpr quint64 SIZE = 4 * 1024 * 1024;
constexpr int STEPS = 200; // progress reports per transfer

QString path_of(int i)
{
    return QStringLiteral("/bench/Sync/folder-%1/transfer-%2.bin").arg(i % 37).arg(i);
}

// Longest gap between ticks of a 1 ms timer, and the count of late ticks.
class stall_probe : public QObject
{
public:
    stall_probe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ != 0) {
                const double gap = (now - last_) / 1e6;
                longest_ = std::max(longest_, gap);
                if (gap > 16) {
                    ++late_;
                    if (std::getenv("TRAY_BENCH_TRACE"))
                        std::printf("stall %.1f ms at %.0f ms, %d rows\n", gap, now / 1e6,
                                    rows ? rows() : -1);
                }
            }
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    std::function<int()> rows;
    void reset() { longest_ = 0, late_ = 0, last_ = 0; }
    double longest() const { return longest_; }
    int late() const { return late_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    double longest_ = 0;
    int late_ = 0;
};

// Times each paint of the list's viewport.
class timing_app : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (receiver != viewport || event->type() != QEvent::Paint)
            return QApplication::notify(receiver, event);
        QElapsedTimer timer;
        timer.start();
        const bool done = QApplication::notify(receiver, event);
        const double ms = timer.nsecsElapsed() / 1e6;
        longest = std::max(longest, ms);
        total += ms;
        ++frames;
        return done;
    }
    QObject* viewport = nullptr;
    double longest = 0;
    double total = 0;
    int frames = 0;
};

void wait_until(QApplication& app, const std::function<bool()>& done, int limit_ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit_ms)
        app.processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char** argv)
{
    int transfers = 1000;
    double seconds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--transfers") == 0)
            transfers = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[i + 1]);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const ruvedtest::FakeHome home;
    timing_app app(argc, argv);
    init_ruved_resources();
    internationalizationmanager::get_instance()->load_static_langs();

    MainMenuWidget menu(nullptr);
    menu.resize(360, 512);
    menu.show();
    TransferBroadcast broadcast;
    QObject::connect(&broadcast, &TransferBroadcast::transferStarted, &menu, &MainMenuWidget::addTransfer,
                     Qt::QueuedConnection);
    QObject::connect(&broadcast, &TransferBroadcast::transferSizeDefined, &menu,
                     &MainMenuWidget::updateTransferSize, Qt::QueuedConnection);
    QObject::connect(&broadcast, &TransferBroadcast::transferUpdated, &menu, &MainMenuWidget::updateTransfer,
                     Qt::QueuedConnection);
    QObject::connect(&broadcast, &TransferBroadcast::transferEnded, &menu, &MainMenuWidget::removeTransfer,
                     Qt::QueuedConnection);
    app.viewport = menu.listView()->viewport();
    timing_app& paints = app;
    stall_probe stalls;
    stalls.rows = [&menu] { return menu.model()->rowCount(); };

    // Build: 1,000 transfers queued at once, as the coordinator announces them.
    QElapsedTimer build;
    build.start();
    for (int i = 0; i < transfers; ++i)
        broadcast.startTransfer(path_of(i), i % 2 == 0);
    wait_until(
        app, [&] { return menu.model()->rowCount() == transfers; }, 60000);
    const double build_ms = build.nsecsElapsed() / 1e6;
    const double build_stall = stalls.longest();
    std::printf("build: %d rows in %.1f ms (longest GUI stall %.1f ms)\n", menu.model()->rowCount(), build_ms,
                build_stall);

    // Update: four threads report sizes and progress of every transfer over
    // the given time, then end them.
    const auto pause = std::chrono::microseconds(static_cast<long long>(seconds * 1e6 / STEPS));
    const auto report = [&](TransferBroadcast& target) {
        std::atomic<int> running{THREADS};
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t)
            threads.emplace_back([&, t] {
                for (int i = t; i < transfers; i += THREADS)
                    target.setTransferSize(path_of(i), SIZE);
                for (int step = 0; step < STEPS; ++step) {
                    for (int i = t; i < transfers; i += THREADS)
                        target.updateTransfer(path_of(i), SIZE / STEPS);
                    std::this_thread::sleep_for(pause);
                }
                for (int i = t; i < transfers; i += THREADS)
                    target.endTransfer(path_of(i));
                --running;
            });
        wait_until(
            app, [&] { return running.load() == 0; }, 600000);
        for (std::thread& thread : threads)
            thread.join();
    };

    // The peer: the same reports to a broadcaster nothing listens to, the
    // GUI thread idle but for its event loop (the machine's own noise).
    {
        TransferBroadcast unheard;
        for (int i = 0; i < transfers; ++i)
            unheard.startTransfer(path_of(i), true);
        stalls.reset();
        report(unheard);
        std::printf("peer (no list): longest GUI stall %.1f ms, %d stalls over 16 ms\n", stalls.longest(),
                    stalls.late());
    }

    stalls.reset();
    paints.longest = paints.total = 0;
    paints.frames = 0;
    QElapsedTimer update;
    update.start();
    report(broadcast);
    const double report_ms = update.nsecsElapsed() / 1e6;
    wait_until(
        app, [&] { return menu.model()->rowCount() == 0; }, 120000);
    const double drain_ms = update.nsecsElapsed() / 1e6;
    std::printf("update: %d transfers x %d reports in %.0f ms; every row gone after %.0f ms\n", transfers,
                STEPS, report_ms, drain_ms);
    std::printf("GUI thread: longest stall %.1f ms, %d stalls over 16 ms\n", stalls.longest(), stalls.late());
    std::printf("frames: %d, longest %.2f ms, mean %.2f ms\n", paints.frames, paints.longest,
                paints.frames != 0 ? paints.total / paints.frames : 0.0);
    const bool met = build_stall < 16 && stalls.longest() < 16 && paints.longest < 16;
    std::printf("target (< 16 ms per frame and stall): %s\n", met ? "met" : "missed");
    return menu.model()->rowCount() == 0 ? 0 : 1;
}
