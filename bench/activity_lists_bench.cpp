// The activity view's lists under load: time to fill the errors list with
// 10,000 cards and the recent-transfers list with 10,000 downloads, as the
// GUI updater's queued signals deliver them, time to scroll each list from
// top to bottom, and the GUI thread's longest stall meanwhile (the longest
// gap between two turns of its event loop).
//
//   activity_lists_bench [--count N]
#include "MiscClasses/internationalizationmanager.h"
#include "bench/bench_home.h"
#include "bench/resident_memory.h"
#include "gui/activity/activitypages.h"
#include "gui/activity/activityview.h"
#include "gui/activity/errorslist.h"
#include "gui/activity/recentslist.h"
#include "gui/tolvanescrollbar.h"
#include "resources/resources_init.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace {

// The longest gap between two turns of the GUI thread's event loop.
class stall_meter
{
public:
    stall_meter()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (clock_.isValid())
                longest_ = std::max(longest_, clock_.nsecsElapsed());
            clock_.restart();
        });
        timer_.start(0);
    }
    void reset()
    {
        longest_ = 0;
        clock_.restart();
    }
    double longest_ms() const { return static_cast<double>(longest_) / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

void run_until(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Scrolls the list's bar from top to bottom by pages, painting each step.
double scroll_through(QWidget* view, QScrollBar* bar, int& steps)
{
    QElapsedTimer clock;
    clock.start();
    bar->setValue(bar->minimum());
    steps = 0;
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + std::max(1, bar->pageStep()));
        view->repaint();
        QCoreApplication::processEvents();
        // What the event loop does between two turns: cards dropped go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ++steps;
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    int count = 10000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--count") == 0)
            count = std::atoi(argv[i + 1]);
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (make_bench_home("activity-bench").empty())
        return 1;
    QApplication application(argc, argv);
    init_ruved_resources();
    internationalizationmanager::get_instance()->load_static_langs();

    ActivityView view;
    view.show();
    stall_meter meter;
    QCoreApplication::processEvents();

    // Errors: one queued call per announced error, as the updater's signals.
    TolvaneErrorsList* errors = view.errors()->list();
    view.menu()->set_active_tab(2u);
    const long before_errors = resident_kib();
    meter.reset();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        const std::string path =
            "/home/user/Brindlecove/folder" + std::to_string(i % 100) + "/file " + std::to_string(i) + ".txt";
        QMetaObject::invokeMethod(
            errors,
            [errors, i, path] { errors->add_invalid_case_error(static_cast<unsigned>(i + 1), path, {}); },
            Qt::QueuedConnection);
    }
    run_until([&] { return errors->count() == count; });
    const double fill_errors_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const double fill_errors_stall = meter.longest_ms();
    meter.reset();
    int error_steps = 0;
    const double scroll_errors_ms = scroll_through(&view, errors->verticalScrollBar(), error_steps);
    const double scroll_errors_stall = meter.longest_ms();
    const long after_errors = resident_kib();
    const std::size_t built = errors->built_cards();

    // Recent transfers: batches of 100 paths, as each refresh's signal.
    TolvaneRecentsList* recents = view.recents()->list();
    view.menu()->set_active_tab(1u);
    int delivered = 0;
    meter.reset();
    clock.restart();
    // One batch a refresh: each waits for the previous one to be shown.
    for (int first = 0; first < count; first += 100) {
        std::list<std::string> batch;
        for (int i = first; i < std::min(count, first + 100); ++i)
            batch.push_back("/home/user/Brindlecove/downloads/file " + std::to_string(i) + ".bin");
        QMetaObject::invokeMethod(
            recents,
            [recents, batch, &delivered] {
                recents->add_recent_transfers(batch);
                delivered += static_cast<int>(batch.size());
            },
            Qt::QueuedConnection);
        const int expected = std::min(count, first + 100);
        run_until([&] { return delivered == expected; });
    }
    const double fill_recents_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const double fill_recents_stall = meter.longest_ms();
    meter.reset();
    int recent_steps = 0;
    const double scroll_recents_ms = scroll_through(&view, recents->verticalScrollBar(), recent_steps);
    const double scroll_recents_stall = meter.longest_ms();

    std::printf(
        "errors:  %d cards filled in %.0f ms (longest GUI stall %.1f ms), scrolled in %d pages in %.0f ms "
        "(%.2f ms a page, longest stall %.1f ms), %zu cards built at the end, +%ld KiB resident\n",
        errors->count(), fill_errors_ms, fill_errors_stall, error_steps, scroll_errors_ms,
        error_steps > 0 ? scroll_errors_ms / error_steps : 0.0, scroll_errors_stall, built,
        after_errors - before_errors);
    std::printf(
        "recents: %d downloads delivered in %.0f ms (longest GUI stall %.1f ms), %d rows kept, scrolled in "
        "%d pages in %.1f ms (longest stall %.1f ms)\n",
        delivered, fill_recents_ms, fill_recents_stall, recents->count(), recent_steps, scroll_recents_ms,
        scroll_recents_stall);
    return 0;
}
