#include "engine/EventManager.h"

#include "engine/client_neighbours.h"
#include "engine/counter_path.h"
#include "engine/engine_time_seams.h"
#include "engine/enginelog.h"
#include "storage/databasesynchronisation.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <future>

namespace {
std::atomic<EventManager*> created_coordinator{nullptr};
}

EventManager* EventManager::getInstance()
{
    // Made once, whichever thread asks first.
    static EventManager* const instance = [] {
        auto* made = new EventManager(engine_neighbours{});
        created_coordinator.store(made);
        return made;
    }();
    return instance;
}

EventManager* EventManager::existingInstance()
{
    return created_coordinator.load();
}

EventManager::EventManager(engine_neighbours neighbours)
    : QObject(nullptr), neighbours_(std::move(neighbours)), thread_(std::make_unique<QThread>())
{
    if (!neighbours_.access)
        neighbours_.access = std::make_shared<client_platform_access>();
    if (!neighbours_.clock)
        neighbours_.clock = engine_clock_slot().get();
    if (!neighbours_.clock)
        neighbours_.clock = std::make_shared<system_engine_clock>();
    remoteEventList.on_growth([this] { wakeParked(true, false); });
    thread_->setObjectName(QStringLiteral("EventManager"));
    moveToThread(thread_.get());
    installDefaultNeighbours();
    thread_->start();
    runOnCoordinator([this] { setupOnThread(); });
}

EventManager::~EventManager()
{
    // A running poll hands its events to the queues below: it must have
    // ended before they go, however long it takes (someone else may hold the
    // listener), and the listener is let go on the thread its loop lives on.
    if (neighbours_.listener) {
        while (!neighbours_.listener->stop(LISTENER_STOP_WAIT_MS))
            enginelog::warn("[DBG] Lecture du flux d'evenements encore en cours a l'arret");
        runOnCoordinator([this] { neighbours_.listener.reset(); });
    }
    presync_->detach();
    runOnCoordinator([this] { teardownOnThread(); });
    thread_->quit();
    thread_->wait();
    // A batch or a transfer still running posts its result into the queue
    // below when it ends: it must end before the queue and the workers go.
    if (neighbours_.remote_worker)
        neighbours_.remote_worker->wait_idle();
    if (neighbours_.local_worker)
        neighbours_.local_worker->wait_idle();
    transferDispatch_.clear();
    // The coordinator's last step was under this lock: taking it orders all
    // it did before the members go.
    std::lock_guard<std::mutex> lock(handoffMutex_);
}

void EventManager::runOnCoordinator(const std::function<void()>& work)
{
    if (QThread::currentThread() == thread_.get()) {
        work();
        return;
    }
    // The work goes over through a queue of our own under a standard mutex
    // and comes back through a promise: hand-overs the thread checkers see,
    // unlike those inside Qt's event queue.
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    postToCoordinator([&work, &done] {
        work();
        done.set_value();
    });
    finished.wait();
}

void EventManager::postToCoordinator(std::function<void()> work)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(handoffMutex_);
        handoff_.push_back(std::move(work));
        post = !drainPosted_;
        drainPosted_ = true;
    }
    if (post)
        QMetaObject::invokeMethod(this, "drainHandoff", Qt::QueuedConnection);
}

void EventManager::drainHandoff()
{
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> lock(handoffMutex_);
            if (handoff_.empty()) {
                drainPosted_ = false;
                return;
            }
            next = std::move(handoff_.front());
            handoff_.pop_front();
        }
        next();
    }
}

void EventManager::setupOnThread()
{
    loadDelayedTimer = new QTimer(this);
    loadDelayedTimer->setInterval(LOAD_DELAYED_MS);
    loadProxyDelayedTimer = new QTimer(this);
    loadProxyDelayedTimer->setInterval(LOAD_PROXY_DELAYED_MS);
    calculateTimer = new QTimer(this);
    calculateTimer->setInterval(CALCULATE_MS);
    connect(loadDelayedTimer, &QTimer::timeout, this, &EventManager::loadDelayedEventList);
    connect(loadProxyDelayedTimer, &QTimer::timeout, this, &EventManager::loadProxyDelayedEventList);
    connect(calculateTimer, &QTimer::timeout, this, &EventManager::calculateNumberEventList);
    calculateTimer->start();
}

void EventManager::teardownOnThread()
{
    delete loadDelayedTimer;
    delete loadProxyDelayedTimer;
    delete calculateTimer;
    loadDelayedTimer = loadProxyDelayedTimer = calculateTimer = nullptr;
}

void EventManager::setEventManagerStatus(EventManagerStatus status)
{
    if (status == Generating)
        verdicts_.forget_all();
    eventManagerStatus.store(status);
    // A task that enters sync with nothing queued is still looked at.
    if (status == Sync)
        wakeParkedRuns();
}

EventManager::EventManagerStatus EventManager::getEventManagerStatus() const
{
    return static_cast<EventManagerStatus>(eventManagerStatus.load());
}

int EventManager::getLocalEventListSize() const
{
    QMutexLocker lock(&localEventListMutex);
    return localEventList.size();
}

int EventManager::getRemoteEventListSize() const
{
    return remoteEventList.size();
}

std::string EventManager::configPath() const
{
    return databasesynchronisation::get_instance()->config_db_path();
}

serviceslot<user_notifier>& user_notifier_slot()
{
    static serviceslot<user_notifier> slot;
    return slot;
}

std::shared_ptr<user_notifier> EventManager::notifier() const
{
    return neighbours_.notifier ? neighbours_.notifier : user_notifier_slot().get();
}

QDateTime EventManager::now() const
{
    return neighbours_.clock->now();
}

qint64 EventManager::nowMs() const
{
    return neighbours_.clock->now_ms();
}

void EventManager::calculateNumberEventList()
{
    int newSync = 0;
    {
        auto newSyncRemote = newSyncRemoteEventList.lock();
        newSync += newSyncRemote->size();
    }
    {
        auto newSyncLocal = newSyncLocalEventList.lock();
        newSync += newSyncLocal->size();
    }
    // Events waiting for a hold of the client on their path are pending too.
    // So are uploads waiting to be tried again.
    int pending = remoteEventList.size() + static_cast<int>(holdWaits.remote_size()) +
                  static_cast<int>(holdWaits.local_size()) + static_cast<int>(spacedRetries.size()) +
                  static_cast<int>(spacedDownloads.size());
    {
        QMutexLocker lock(&localEventListMutex);
        pending += localEventList.size();
    }
    pending += transferQueues_.waiting();
    int inProcess = 0;
    if (neighbours_.remote_worker)
        inProcess += neighbours_.remote_worker->remaining();
    if (neighbours_.local_worker)
        inProcess += neighbours_.local_worker->remaining();
    if (neighbours_.transfers)
        inProcess += neighbours_.transfers->running();
    else
        inProcess += runningTransfers();
    newSyncEvent.store(newSync);
    pendingEventNumber.store(pending + newSync);
    processEventNumber.store(inProcess);
    returnHeapWhenDue();
}

// Local lists ---------------------------------------------------------------

void EventManager::removeLocalEventInTask(int taskId)
{
    const auto inTask = [taskId](const local_ptr& event) { return event->getTaskId() == taskId; };
    {
        auto newSyncLocal = newSyncLocalEventList.lock();
        newSyncLocal->erase(std::remove_if(newSyncLocal->begin(), newSyncLocal->end(), inTask),
                            newSyncLocal->end());
    }
    {
        QMutexLocker lock(&localEventListMutex);
        localEventList.erase(std::remove_if(localEventList.begin(), localEventList.end(), inTask),
                             localEventList.end());
    }
    transferQueues_.remove_uploads_in_task(taskId);
    dropSpacedRetries(inTask);
}

QList<local_ptr> EventManager::localEvents() const
{
    QMutexLocker lock(&localEventListMutex);
    return localEventList;
}

bool EventManager::removeCounterEvent(int taskId, const std::string& path, LocalEventEntity::EventType type)
{
    const std::string recorded = normalisedCounterPath(path);
    QMutexLocker lock(&counterEventListMutex);
    return dropAnnouncement(recorded, type, &taskId);
}

QList<local_ptr> EventManager::counterEvents() const
{
    // Copies: a renewed announcement changes its entry's time in place.
    QMutexLocker lock(&counterEventListMutex);
    return counterEventList.copies();
}
