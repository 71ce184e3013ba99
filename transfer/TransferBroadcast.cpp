/*
 * Collects transfer reports from any thread in a table and announces them in batches on the
 * broadcaster's thread. A report changes its record under the mutex, marks it with flags and calls
 * scheduleUpdate(), which starts a single-shot timer unless a pass is already pending. When the
 * timer fires, update() turns the flags of the changed records into signals, removes the ended
 * records and gives the token back for the next window.
 */
#include "transfer/TransferBroadcast.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>
#include <algorithm>

TransferBroadcast* TransferBroadcast::getInstance()
{
    // The static's initialiser runs once even when several threads make the first call, so a
    // single sink is registered.
    static TransferBroadcast* const instance = [] {
        auto* created = new TransferBroadcast();
        transfer_progress::register_sink(created);
        return created;
    }();
    return instance;
}

// The timer is a child of the broadcaster, so moveToThread() takes it along and its timeouts
// arrive on the same thread as update().
TransferBroadcast::TransferBroadcast() : timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    timer_->setInterval(WINDOW_MS);
    connect(timer_, &QTimer::timeout, this, &TransferBroadcast::update);
    // Transfer threads come and go; the application's thread runs an event
    // loop for the whole life of the process.
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
}

TransferBroadcast::~TransferBroadcast() = default;

void TransferBroadcast::startDownload(const QString& path)
{
    startTransfer(path, true);
}

void TransferBroadcast::startUpload(const QString& path)
{
    startTransfer(path, false);
}

void TransferBroadcast::startTransfer(const QString& path, bool download)
{
    {
        QMutexLocker lock(&mutex_);
        // List iterators stay valid while other records come and go; byPath_ and changed_ both
        // rely on that.
        const Records::iterator placed = transfers_.emplace(transfers_.end());
        placed->path = path;
        placed->download = download;
        placed->order = nextOrder_++;
        byPath_[path].push_back(placed);
        mark(placed, Started);
    }
    scheduleUpdate();
}

void TransferBroadcast::setTransferSize(const QString& path, quint64 size)
{
    {
        QMutexLocker lock(&mutex_);
        const Records::iterator record = recordOf(path);
        if (record == transfers_.end())
            return;
        record->size = size;
        mark(record, SizeDefined);
    }
    scheduleUpdate();
}

void TransferBroadcast::updateTransfer(const QString& path, quint64 delta)
{
    // Nothing moved: a record whose size is not known yet (0) would read as
    // complete.
    if (delta == 0)
        return;
    {
        QMutexLocker lock(&mutex_);
        const Records::iterator record = recordOf(path);
        if (record == transfers_.end())
            return;
        record->done += delta;
        // With size 1000 and nothing reported yet, 10 bytes give 1000 / 1001 = 0 and stay silent,
        // while 11 give 1 and are marked. The + 1 keeps the division defined while the size is
        // still 0.
        if (record->done == record->size) {
            mark(record, Ended);
        } else if ((record->done - record->lastReported) * 100 / (record->size + 1) != 0) {
            mark(record, Updated);
            record->lastReported = record->done;
        } else {
            // lastReported stays behind, so small steps add up until together they reach the
            // threshold.
            return;
        }
    }
    scheduleUpdate();
}

void TransferBroadcast::endTransfer(const QString& path)
{
    {
        QMutexLocker lock(&mutex_);
        const Records::iterator record = recordOf(path);
        if (record == transfers_.end())
            return;
        record->done = record->size;
        mark(record, Ended);
    }
    scheduleUpdate();
}

void TransferBroadcast::broadcastTransfers() const
{
    // The signals go out with the mutex held, and it is not recursive: a slot called directly must
    // not call back into a method that locks it.
    QMutexLocker lock(&mutex_);
    for (const Transfer& record : transfers_) {
        emit transferStarted(record.path, record.download);
        if (record.size != 0) {
            emit transferSizeDefined(record.path, record.size);
            if (record.done != 0)
                emit transferUpdated(record.path, record.done);
        }
    }
}

void TransferBroadcast::scheduleUpdate()
{
    // The one token is held from the first report until update() ends, so later reports do not
    // restart the timer and push the pass back.
    if (!token_.tryAcquire())
        return;
    // The timer lives on the broadcaster's thread: a report from a thread
    // without an event loop must not start it there.
    if (QThread::currentThread() == thread())
        timer_->start();
    else
        QMetaObject::invokeMethod(
            timer_, [timer = timer_] { timer->start(); }, Qt::QueuedConnection);
}

QList<TransferBroadcast::Transfer> TransferBroadcast::transfers() const
{
    QMutexLocker lock(&mutex_);
    QList<Transfer> copy;
    copy.reserve(static_cast<int>(transfers_.size()));
    for (const Transfer& record : transfers_)
        copy.append(record);
    return copy;
}

TransferBroadcast::Records::iterator TransferBroadcast::recordOf(const QString& path)
{
    const auto found = byPath_.constFind(path);
    // When transfers of one path overlap, reports go to the oldest. front() is valid because
    // update() drops a path's entry once its list is empty.
    return found == byPath_.constEnd() ? transfers_.end() : found->front();
}

void TransferBroadcast::mark(Records::iterator record, UpdateFlags flags)
{
    // Flags already set mean the record is already listed; a second entry would outlive the record
    // if the pass erased it.
    if (!record->flags)
        changed_.push_back(record);
    record->flags |= flags;
}

void TransferBroadcast::update()
{
    {
        QMutexLocker lock(&mutex_);
        std::sort(changed_.begin(), changed_.end(),
                  [](Records::iterator a, Records::iterator b) { return a->order < b->order; });
        for (const Records::iterator it : changed_) {
            Transfer& record = *it;
            if (record.flags & Ended) {
                // A transfer that started and ended within one window was never announced, so its
                // end is not either.
                if (!(record.flags & Started))
                    emit transferEnded(record.path);
                // The path's entry goes before the record: record.path and the iterator are
                // unusable once the list has erased it.
                const auto paths = byPath_.find(record.path);
                paths->erase(std::find(paths->begin(), paths->end(), it));
                if (paths->empty())
                    byPath_.erase(paths);
                transfers_.erase(it);
                continue;
            }
            if (record.flags & Started)
                emit transferStarted(record.path, record.download);
            if (record.flags & SizeDefined)
                emit transferSizeDefined(record.path, record.size);
            if (record.flags & Updated)
                emit transferUpdated(record.path, record.done);
            // Cleared flags let mark() list the record again in the next window.
            record.flags = UpdateFlags();
        }
        changed_.clear();
    }
    token_.release();
}
