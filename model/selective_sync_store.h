#pragma once

#include "MiscClasses/serviceslot.h"
#include "model/FolderInfoCustom.h"
#include "model/SyncChange.h"

#include <QList>
#include <QString>
#include <memory>

// What the selective synchronisation reads and writes in the folder-cache
// database, a layer above the tree model (storage registers it at
// start-up). Without one nothing is stored and nothing is found. The stored
// sync type is read through folder_sync_type_reader.
class selective_sync_store
{
public:
    virtual ~selective_sync_store() = default;

    virtual bool setFolderSyncType(int task, const QList<FolderInfoCustom*>& folders,
                                   const QFlags<FolderInfoCustom::SyncType>& type) = 0;
    virtual bool enableFolderSyncType(int task, long long folder_id,
                                      const QFlags<FolderInfoCustom::SyncType>& bits) = 0;
    virtual bool disableFolderSyncType(int task, long long folder_id,
                                       const QFlags<FolderInfoCustom::SyncType>& bits) = 0;
    // The stored folder at an absolute local path, without content; null
    // when the task does not know it.
    virtual std::unique_ptr<FolderInfoCustom> getFolder(const QString& path, int task, bool local) = 0;
    virtual bool getSubFolderIds(int task, long long parent_id, QList<long long>& ids, bool recursive,
                                 bool local) = 0;
    virtual bool getFileIds(int task, long long parent_id, QList<long long>& ids, bool local) = 0;

    // The task's records in increasing id order.
    virtual bool getSyncChanges(int task, QList<SyncChange>& out) = 0;
    virtual bool getSyncChangeTasks(QList<int>& tasks) = 0;
    // New rows; a row already present stays unchanged.
    virtual bool addSyncChanges(int task, const QList<SyncChange>& changes) = 0;
    // Replaces every record of the task.
    virtual bool setSyncChanges(int task, const QList<SyncChange>& changes) = 0;
    virtual bool deleteSyncChange(unsigned long long id) = 0;
    virtual bool deleteSyncChanges(const QList<unsigned long long>& ids) = 0;
    virtual bool setEventCount(unsigned long long id, int count) = 0;
    // Takes n off the count; with `check`, a count down to 0 or below
    // announces the record's task.
    virtual bool decrementEventCount(unsigned long long id, int n, bool check) = 0;
    // Back to "not yet counted".
    virtual bool clearEventCount(unsigned long long id) = 0;
    // Every count above 0 becomes unset: running records are pending again.
    virtual bool resetSyncChanges() = 0;
};

// The seam's implementation, installed at start-up.
serviceslot<selective_sync_store>& selective_sync_store_slot();
