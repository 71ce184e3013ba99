/*
 * Declares the two adapters through which the model layer reaches stored selective-sync data. One
 * reads and writes folders, sync types and sync changes; the other only reads a folder's sync
 * type. Both implement interfaces from the model headers, and a single install() registers the
 * pair.
 */
#pragma once

#include "model/FolderInfoCustom.h"
#include "model/selective_sync_store.h"

// The selective synchronisation's reads and writes, through the database
// facade.
class selectivesyncstore : public selective_sync_store
{
public:
    bool setFolderSyncType(int task, const QList<FolderInfoCustom*>& folders,
                           const QFlags<FolderInfoCustom::SyncType>& type) override;
    bool enableFolderSyncType(int task, long long folder_id,
                              const QFlags<FolderInfoCustom::SyncType>& bits) override;
    bool disableFolderSyncType(int task, long long folder_id,
                               const QFlags<FolderInfoCustom::SyncType>& bits) override;
    // The caller owns the returned folder; the pointer is empty when the facade finds nothing to
    // hand back.
    std::unique_ptr<FolderInfoCustom> getFolder(const QString& path, int task, bool local) override;
    bool getSubFolderIds(int task, long long parent_id, QList<long long>& ids, bool recursive,
                         bool local) override;
    bool getFileIds(int task, long long parent_id, QList<long long>& ids, bool local) override;
    // The changes come back through out, while the bool passes on the facade's own result.
    bool getSyncChanges(int task, QList<SyncChange>& out) override;
    bool getSyncChangeTasks(QList<int>& tasks) override;
    bool addSyncChanges(int task, const QList<SyncChange>& changes) override;
    bool setSyncChanges(int task, const QList<SyncChange>& changes) override;
    bool deleteSyncChange(unsigned long long id) override;
    bool deleteSyncChanges(const QList<unsigned long long>& ids) override;
    bool setEventCount(unsigned long long id, int count) override;
    bool decrementEventCount(unsigned long long id, int n, bool check) override;
    bool clearEventCount(unsigned long long id) override;
    bool resetSyncChanges() override;

    // Registers the store, and the reader of the stored sync types.
    static void install();
};

// The stored sync type of folders, for the tree model.
class synctypereader : public folder_sync_type_reader
{
public:
    // Both overloads return the type's bits as an int, so callers test them with masks rather than
    // through the flag type.
    int getFolderSyncType(int task, long long folder_id) override;
    int getFolderSyncType(int task, const QString& path) override;
};
