#pragma once

#include "storage/SyncTask.h"
#include "storage/remotefolderservice.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <mutex>
#include <optional>
#include <string>

class RemoteEventEntity;

// Run-time registry of the sync tasks. Records are held by value under the
// registry's mutex; readers get copies, and changes go through the operations
// below, so no caller can hold a record that another thread frees or edits.
class TaskManager : public QObject
{
    Q_OBJECT

public:
    static TaskManager* getInstance();

    // Registers the record unless one with the same remote folder exists.
    void addTask(SyncTask const& task);
    // Unlinks the first record with the id and drops the engine's queued
    // events of that task (also when no record matched).
    void deleteTask(int id);
    QList<SyncTask> getTaskList() const;
    std::optional<SyncTask> getTask(int id) const;
    bool isATask(int id) const;
    bool updateTaskId(std::string path, int id);
    void setFullSyncTask(bool flag, int id);
    bool isFullySyncOnce(int id) const;
    bool hasNotInitTask() const;
    int getActiveTaskNumber() const;
    void setCanStartFullSync(int id, bool flag);
    void setCanStartFullSync(std::string path, bool flag);
    bool canStartFullSync(int id) const;
    SyncDirection getReinitDirection(int id) const;
    SyncDirection getReinitDirection(std::string path) const;
    std::string getReinitDirectionStr(int id) const;
    std::string getReinitDirectionStr(std::string path) const;
    void setReinitDirection(SyncDirection direction, int id);
    void setSyncStage(int id, SyncStage stage);

    // Finds the task of a remote event whose parent folder the folder cache
    // does not know, asking the platform for the folder's ancestors.
    bool folderIsInTaskAndAccessible(QSharedPointer<RemoteEventEntity> event, ApiResponse& response) const;
    bool folderIsInTask(RemoteEventEntity* event) const;
    bool folderIsInTask(QSharedPointer<RemoteEventEntity> event) const;

    // Name stored for a direction ("remote", "local", "none", "import", "export").
    static std::string directionName(SyncDirection direction);

private:
    TaskManager();

    // Registered record whose remote folder is one of the ancestor ids of the
    // path; the path answer of the platform is given.
    std::optional<SyncTask> taskOfFolderPath(std::string const& path, long long parentId) const;

    mutable std::mutex mutex_;
    QList<SyncTask> tasks_;
};
