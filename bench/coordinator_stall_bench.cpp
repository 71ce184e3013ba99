// The longest stall of the coordinator's thread while the engine runs in
// sync with both sides producing events: the platform answers every call
// after 2 s (the long polls, each event's handler call, each transfer's
// call), beside the same load with a platform that answers at once. A probe
// thread posts a call to the coordinator every 5 ms and records how long
// each one waited to run.

#include "bench/bench_home.h"
#include "bench/coordinator_stall_platform.h"
#include "engine/EventWorker.h"
#include "engine/executor_factory.h"
#include "engine/workers/transfer_pool_slot.h"
#include "engine/workers/worker_seams.h"
#include "model/FolderInfoCustom.h"
#include "storage/TaskManager.h"
#include "storage/databasesynchronisation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

stall_platform* platform_ = nullptr;

// Handlers make one platform call per event; transfers one per file.
class calling_executor : public EventWorker
{
public:
    explicit calling_executor(QObject* parent) : EventWorker(true, parent) {}
    bool processRemoteEvent(QSharedPointer<RemoteEventEntity>) override
    {
        platform_->call();
        return true;
    }
    bool processLocalEvent(QSharedPointer<LocalEventEntity>) override
    {
        platform_->call();
        return true;
    }
};

class calling_download : public worker_download_sequence
{
public:
    bool download(FileTransferThread&, const QSharedPointer<RemoteEventEntity>&) override
    {
        platform_->call();
        return true;
    }
};

class no_watch : public connection_watch
{
public:
    void handle_disconnect() override {}
    void handle_connection_problem(bool) override {}
};

// Runs seconds of load and answers the probe waits in milliseconds, sorted.
std::vector<double> run(int delayMs, int seconds, const std::string& home)
{
    // Before the coordinator: probes still queued when it goes may write here.
    std::vector<double> waits;
    std::mutex waitsMutex;
    platform_->set_delay_ms(0);
    auto deferred = std::make_shared<std::shared_ptr<event_listener_control>>();
    struct forward : event_listener_control
    {
        std::shared_ptr<std::shared_ptr<event_listener_control>> target;
        void start(long long from) override { (*target)->start(from); }
    };
    auto listener = std::make_shared<forward>();
    listener->target = deferred;
    engine_neighbours n;
    n.listener = listener;
    n.connection = std::make_shared<no_watch>();
    // The product never destroys its coordinator; each configuration runs
    // in a process of its own, which ends without tearing it down.
    EventManager& manager = *new EventManager(n);
    *deferred = platform_->listener(manager, n.connection);
    manager.setEventManagerStatus(EventManager::Presync);
    manager.processPresyncThread();
    QElapsedTimer waited;
    waited.start();
    while (manager.getEventManagerStatus() != EventManager::Sync && waited.elapsed() < 20000)
        QThread::msleep(10);
    platform_->set_delay_ms(delayMs);

    std::atomic<bool> done{false};
    std::thread probe([&] {
        while (!done) {
            const auto posted = clock_type::now();
            QMetaObject::invokeMethod(
                &manager,
                [&, posted] {
                    const double ms =
                        std::chrono::duration<double, std::milli>(clock_type::now() - posted).count();
                    std::lock_guard<std::mutex> lock(waitsMutex);
                    waits.push_back(ms);
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::thread producer([&] {
        unsigned long long target = 9000000 + static_cast<unsigned long long>(delayMs) * 1000;
        int n = 0;
        while (!done) {
            platform_->add_file_event(++target, 500);
            LocalEventEntity local(LocalEventEntity::Watcher);
            local.setEventType(LocalEventEntity::Add);
            local.setTaskId(1);
            local.setSourcePath(home + "/Ruved/f" + std::to_string(++n) + ".txt");
            manager.addLocalEventList(QList<LocalEventEntity>{local});
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    done = true;
    producer.join();
    probe.join();
    platform_->set_delay_ms(0);
    manager.runOnCoordinator([] {});
    std::lock_guard<std::mutex> lock(waitsMutex);
    std::vector<double> sorted = waits;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

void report(const char* label, const std::vector<double>& waits)
{
    if (waits.empty()) {
        std::printf("%-28s no probe ran\n", label);
        return;
    }
    const double p99 = waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
    std::printf("%-28s probes %6zu  median %7.3f ms  p99 %7.3f ms  longest stall %8.3f ms\n", label,
                waits.size(), waits[waits.size() / 2], p99, waits.back());
}

// One configuration in this process; the process ends without clean-up.
int run_one(int argc, char** argv, int delayMs, int seconds)
{
    QCoreApplication app(argc, argv);
    const std::string home = make_bench_home("stall-bench");
    if (home.empty())
        return 1;

    SyncTask task;
    task.taskId = 1;
    task.remoteFolderId = 100;
    task.localPath = home + "/Ruved";
    task.fullySyncOnce = true;
    TaskManager::getInstance()->addTask(task);
    FolderInfoCustom root;
    root.id = -1;
    root.sync_type = FolderInfoCustom::Full;
    auto* folder = new FolderInfoCustom(); // the root frees its children
    folder->id = 500;
    folder->parent_id = -1;
    folder->parent = &root;
    folder->name = "f";
    folder->sync_type = FolderInfoCustom::Full;
    root.folders.push_back(folder);
    if (!databasesynchronisation::get_instance()->add_folder(&root, 1, true, true, false))
        return 1;

    std::unique_ptr<stall_platform> platform = make_stall_platform();
    platform_ = platform.get();
    struct calling_maker : executor_factory::executor_maker
    {
        std::unique_ptr<EventWorker> make(QObject* parent) override
        {
            return std::make_unique<calling_executor>(parent);
        }
    };
    executor_factory::executor_maker_slot().install(std::make_shared<calling_maker>());
    worker_download_sequence_slot().install(std::make_shared<calling_download>());
    transfer_pool_slot::install();

    report(delayMs == 0 ? "platform answering at once" : "platform taking 2 s a call",
           run(delayMs, seconds, home));
    std::fflush(stdout);
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    std::printf("coordinator stall, %d s of sync with remote and local events every 100 ms\n", seconds);
    std::fflush(stdout);
    for (const int delay : {0, 2000}) {
        const pid_t child = ::fork();
        if (child == 0)
            return run_one(argc, argv, delay, seconds);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::printf("configuration with delay %d ms failed\n", delay);
    }
    return 0;
}
