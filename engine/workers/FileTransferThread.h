#pragma once

#include "MiscClasses/loggingtypes.h"
#include "api/kept_api.h"

#include <QMutex>
#include <QSharedPointer>
#include <QThread>
#include <atomic>
#include <boost/thread/thread.hpp>
#include <functional>
#include <string>
#include <utility>

class LocalEventEntity;
class RemoteEventEntity;
class apifunctions;
class busy_path;
class tolvaneexception;
class worker_services;

// One worker of the coordinator's transfer pool: holds one download (a remote
// event) or one upload (a local event), carries it out once on its own thread
// and stops. The coordinator reads the outcome after `finished`, then calls
// cleanEvent() before handing it the next event.
class FileTransferThread : public QThread
{
    Q_OBJECT

public:
    explicit FileTransferThread(QObject* parent = nullptr);
    ~FileTransferThread() override;

    // Taken only while the worker holds no event of either kind.
    bool setRemoteEvent(QSharedPointer<RemoteEventEntity> event);
    bool setLocalEvent(QSharedPointer<LocalEventEntity> event);
    QSharedPointer<RemoteEventEntity> getRemoteEvent() const;
    QSharedPointer<LocalEventEntity> getLocalEvent() const;

    // Outcome of the last run: its direction and whether it succeeded.
    bool isDownloadThread() const { return download_.load(); }
    bool downloadSuccess() const { return success_.load(); }
    // Set when the body starts; stays set until cleanEvent().
    bool currentlyRunning() const;
    void cleanEvent();
    // Asks the running transfer to stop at its next progress report.
    void interrupt();
    // Carries out the held event on the calling thread: a pool thread kept
    // from one transfer to the next runs it instead of starting this one.
    void runHere() { run(); }
    // The pool's turn for the bytes of a transfer. `begin` waits for it (false
    // when the wait was given up); a turn taken before the run has no
    // `begin`. A download's body takes it just before its bytes move and
    // gives it back once they are in, so the next transfer overlaps the
    // checks and records before and after. Set and used on the running
    // thread.
    void setTurn(std::function<bool()> begin, std::function<void()> end)
    {
        turnBegin_ = std::move(begin);
        turnEnd_ = std::move(end);
        inTurn_ = !turnBegin_ && turnEnd_;
    }
    bool beginTurn()
    {
        if (const std::function<bool()> begin = std::exchange(turnBegin_, nullptr))
            inTurn_ = begin();
        else
            return true;
        return inTurn_;
    }
    void endTurn()
    {
        const std::function<void()> end = std::exchange(turnEnd_, nullptr);
        turnBegin_ = nullptr;
        if (std::exchange(inTurn_, false) && end)
            end();
    }

    // The worker's own platform client, kept from one transfer to the next
    // (its connections with it); only the worker's running body uses it.
    const apifunctions& platformApi() { return platformClient_.get(); }

    // The two directions, run by the body on the worker's thread.
    bool downloadFile();
    bool uploadFile();
    // What an upload does when the block upload throws (one row per type).
    void uploadFailure(const QSharedPointer<LocalEventEntity>& event, const apifunctions& api,
                       const tolvaneexception& error);

    void log(const QSharedPointer<RemoteEventEntity>& event, const std::string& message,
             const std::string& name, LoggingLevel level, guilogging::guilogging gui) const;
    void log(const QSharedPointer<LocalEventEntity>& event, const std::string& message, LoggingLevel level,
             guilogging::guilogging gui) const;

protected:
    void run() override;

private:
    bool runBody();
    void dropBadgeOfUpload();
    bool forcedUpload(const QSharedPointer<LocalEventEntity>& event, const apifunctions& api,
                      busy_path& busy);
    void fetchRemoteVersion(const QSharedPointer<LocalEventEntity>& event, const apifunctions& api,
                            worker_services& services);
    void beginTransfer();
    void endTransfer();

    QSharedPointer<LocalEventEntity> localEvent_;
    QSharedPointer<RemoteEventEntity> remoteEvent_;
    std::atomic<bool> download_{false};
    std::atomic<bool> success_{false};
    bool running_ = false;
    // True only while the body runs: interrupt() posts a stop request only
    // then, so none can outlive the transfer it was meant for.
    bool inBody_ = false;
    mutable QMutex mutex_;
    boost::thread::id threadId_;
    kept_api platformClient_;
    std::function<bool()> turnBegin_;
    std::function<void()> turnEnd_;
    bool inTurn_ = false;
};
