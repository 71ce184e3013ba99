#pragma once

#include "http/transferprogresssink.h"

#include <QFlags>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QTimer>
#include <boost/container/small_vector.hpp>
#include <list>
#include <vector>

// The table of the transfers in progress and the GUI's only feed of them.
// Producers on any thread report starts, sizes, progress and ends; the
// changes are announced through four signals in one pass per 10 ms window,
// progress only in steps of about one percent of the size.
class TransferBroadcast : public QObject, public transfer_progress_sink
{
    Q_OBJECT

public:
    enum UpdateFlag
    {
        Started = 1,
        SizeDefined = 2,
        Updated = 4,
        Ended = 8
    };
    Q_DECLARE_FLAGS(UpdateFlags, UpdateFlag)

    struct Transfer
    {
        QString path;
        bool download = false;
        quint64 done = 0;
        quint64 lastReported = 0;
        quint64 size = 0;
        UpdateFlags flags;
        quint64 order = 0; // place in the table, for the pass over changed records
    };

    static constexpr int WINDOW_MS = 10;

    // The process's broadcaster, created on the first call; it belongs to the
    // application's thread and registers itself as the transfer layer's sink.
    static TransferBroadcast* getInstance();

    // A broadcaster of its own (tests); owned by the application's thread
    // when there is one, else by the creating thread.
    TransferBroadcast();
    ~TransferBroadcast() override;

    void startDownload(const QString& path);
    void startUpload(const QString& path);
    void startTransfer(const QString& path, bool download);
    void setTransferSize(const QString& path, quint64 size) override;
    void updateTransfer(const QString& path, quint64 delta) override;
    void endTransfer(const QString& path);
    // Replays every record (a view that connects late).
    void broadcastTransfers() const;
    void scheduleUpdate();

    // A copy of the table (tests, benchmarks).
    QList<Transfer> transfers() const;

public slots:
    void update();

signals:
    void transferStarted(const QString& path, bool download) const;
    void transferSizeDefined(const QString& path, quint64 size) const;
    void transferUpdated(const QString& path, quint64 done) const;
    void transferEnded(const QString& path) const;

private:
    using Records = std::list<Transfer>;
    // The first record of the path; end() when there is none. Under the mutex.
    Records::iterator recordOf(const QString& path);
    // Adds the flags, listing the record for the next pass. Under the mutex.
    void mark(Records::iterator record, UpdateFlags flags);

    mutable QMutex mutex_;
    QSemaphore token_{1};
    Records transfers_;
    // Each path's records in table order: a report finds its record at once
    // while thousands of queued downloads wait in the table. A path has one
    // record but for rare overlaps, kept inside the hash's own node.
    QHash<QString, boost::container::small_vector<Records::iterator, 1>> byPath_;
    // The records with flags, put in table order by the pass: a pass every
    // window must not walk the thousands of queued downloads that did not
    // change, and listing one must not allocate.
    std::vector<Records::iterator> changed_;
    quint64 nextOrder_ = 0;
    QTimer* timer_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TransferBroadcast::UpdateFlags)
