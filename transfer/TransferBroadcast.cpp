#include "transfer/TransferBroadcast.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

TransferBroadcast* TransferBroadcast::getInstance()
{
    static TransferBroadcast* const instance = [] {
        auto* created = new TransferBroadcast();
        transfer_progress::register_sink(created);
        return created;
    }();
    return instance;
}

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
        Transfer record;
        record.path = path;
        record.download = download;
        record.flags = Started;
        transfers_.append(record);
    }
    scheduleUpdate();
}

void TransferBroadcast::setTransferSize(const QString& path, quint64 size)
{
    bool found = false;
    {
        QMutexLocker lock(&mutex_);
        for (Transfer& record : transfers_) {
            if (record.path == path) {
                record.size = size;
                record.flags |= SizeDefined;
                found = true;
                break;
            }
        }
    }
    if (found)
        scheduleUpdate();
}

void TransferBroadcast::updateTransfer(const QString& path, quint64 delta)
{
    // Nothing moved: a record whose size is not known yet (0) would read as
    // complete.
    if (delta == 0)
        return;
    bool flagged = false;
    {
        QMutexLocker lock(&mutex_);
        for (Transfer& record : transfers_) {
            if (record.path != path)
                continue;
            record.done += delta;
            if (record.done == record.size) {
                record.flags |= Ended;
                flagged = true;
                break;
            }
            if ((record.done - record.lastReported) * 100 / (record.size + 1) != 0) {
                record.flags |= Updated;
                record.lastReported = record.done;
                flagged = true;
                break;
            }
        }
    }
    if (flagged)
        scheduleUpdate();
}

void TransferBroadcast::endTransfer(const QString& path)
{
    bool found = false;
    {
        QMutexLocker lock(&mutex_);
        for (Transfer& record : transfers_) {
            if (record.path == path) {
                record.done = record.size;
                record.flags |= Ended;
                found = true;
                break;
            }
        }
    }
    if (found)
        scheduleUpdate();
}

void TransferBroadcast::broadcastTransfers() const
{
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
    return transfers_;
}

void TransferBroadcast::update()
{
    {
        QMutexLocker lock(&mutex_);
        for (auto it = transfers_.begin(); it != transfers_.end();) {
            Transfer& record = *it;
            if (!record.flags) {
                ++it;
                continue;
            }
            if (record.flags & Ended) {
                if (!(record.flags & Started))
                    emit transferEnded(record.path);
                it = transfers_.erase(it);
                continue;
            }
            if (record.flags & Started)
                emit transferStarted(record.path, record.download);
            if (record.flags & SizeDefined)
                emit transferSizeDefined(record.path, record.size);
            if (record.flags & Updated)
                emit transferUpdated(record.path, record.done);
            record.flags = UpdateFlags();
            ++it;
        }
    }
    token_.release();
}
