#pragma once

#include "engine/engine_neighbours.h"
#include "model/RemoteEventEntity.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QThread>
#include <memory>
#include <string>

class EventManager;
class FolderInfoCustom;
class remote_queue;

// Would check, folder by folder, that a task synchronised once is still
// coherent with the platform and queue what the local side lacks. Built with
// the engine; nothing creates or starts it.
class BackgroundSyncThread : public QThread
{
public:
    // The engine defaults to the process-wide coordinator.
    BackgroundSyncThread(QString taskPath, int taskId, QString restartPath, QObject* parent = nullptr,
                         EventManager* engine = nullptr);
    ~BackgroundSyncThread() override;

    void setTask(const std::string& taskPath, int taskId);
    void setMoveToPath(const QString& path);
    void resetRestartPath();
    QString restartPath() const { return restartPath_; }
    QString scannedPath() const { return taskPath; }
    int scannedTask() const { return taskId; }
    QString moveToPath() const { return moveToPath_; }

    void rootFolderSync();
    // True when no queued event concerned the folder while the engine drained.
    bool pauseBackgroundSync(const std::string& path, qint64 folderId);
    // Creation events for the folder's whole remote content.
    QList<RemoteEventEntity> makePartialSync(qint64 folderId, int taskId);

protected:
    void run() override;

private:
    // One level of a platform folder; the status of the listing (0 success).
    static int listRemote(qint64 folderId, std::unique_ptr<FolderInfoCustom>& folder);
    static void disconnectPlatform();
    RemoteEventEntity scanEvent(RemoteEventEntity::EventType type, qint64 target, qint64 parent,
                                int task) const;
    // One folder of the scan; false when the scan must stop.
    bool scanFolder(const QString& path);

    EventManager* engine_;
    remote_queue* remoteList;
    QList<local_ptr>* localList;
    QString taskPath;
    int taskId;
    QFile positionFile;
    QString restartPath_;
    QString moveToPath_;
};
