/*
 * Forwards the store's and the reader's calls to the databasesynchronisation singleton. Arguments
 * and results pass through unchanged except in two places: a raw folder pointer becomes an owned
 * one, and a stored sync type becomes a plain int. The classes hold no state of their own, so
 * success or failure is whatever the facade returns. install() puts one instance of each class
 * into its slot and has to run before callers can reach them there.
 */
#include "storage/selectivesyncstore.h"

#include "storage/databasesynchronisation.h"

namespace {

// The singleton is looked up again for each call, so no pointer to it is kept here.
databasesynchronisation* db()
{
    return databasesynchronisation::get_instance();
}

} // namespace

bool selectivesyncstore::setFolderSyncType(int task, const QList<FolderInfoCustom*>& folders,
                                           const QFlags<FolderInfoCustom::SyncType>& type)
{
    return db()->setFolderSyncType(task, folders, type);
}

bool selectivesyncstore::enableFolderSyncType(int task, long long folder_id,
                                              const QFlags<FolderInfoCustom::SyncType>& bits)
{
    return db()->enableFolderSyncType(task, folder_id, bits);
}

bool selectivesyncstore::disableFolderSyncType(int task, long long folder_id,
                                               const QFlags<FolderInfoCustom::SyncType>& bits)
{
    return db()->disableFolderSyncType(task, folder_id, bits);
}

std::unique_ptr<FolderInfoCustom> selectivesyncstore::getFolder(const QString& path, int task, bool local)
{
    // The unique_ptr takes over the raw pointer from the facade, so the caller's copy frees the
    // folder. A null pointer becomes an empty unique_ptr.
    return std::unique_ptr<FolderInfoCustom>(db()->getFolder(path, task, local));
}

bool selectivesyncstore::getSubFolderIds(int task, long long parent_id, QList<long long>& ids, bool recursive,
                                         bool local)
{
    return db()->getSubFolderIds(task, parent_id, ids, recursive, local);
}

bool selectivesyncstore::getFileIds(int task, long long parent_id, QList<long long>& ids, bool local)
{
    return db()->getFileIds(task, parent_id, ids, local);
}

bool selectivesyncstore::getSyncChanges(int task, QList<SyncChange>& out)
{
    return db()->getSyncChanges(task, out);
}

bool selectivesyncstore::getSyncChangeTasks(QList<int>& tasks)
{
    return db()->getSyncChangeTasks(tasks);
}

bool selectivesyncstore::addSyncChanges(int task, const QList<SyncChange>& changes)
{
    return db()->addSyncChanges(task, changes);
}

bool selectivesyncstore::setSyncChanges(int task, const QList<SyncChange>& changes)
{
    return db()->setSyncChanges(task, changes);
}

bool selectivesyncstore::deleteSyncChange(unsigned long long id)
{
    return db()->deleteSyncChange(id);
}

bool selectivesyncstore::deleteSyncChanges(const QList<unsigned long long>& ids)
{
    return db()->deleteSyncChanges(ids);
}

bool selectivesyncstore::setEventCount(unsigned long long id, int count)
{
    return db()->setEventCount(id, count);
}

bool selectivesyncstore::decrementEventCount(unsigned long long id, int n, bool check)
{
    return db()->decrementEventCount(id, n, check);
}

bool selectivesyncstore::clearEventCount(unsigned long long id)
{
    return db()->clearEventCount(id);
}

bool selectivesyncstore::resetSyncChanges()
{
    return db()->resetSyncChanges();
}

int synctypereader::getFolderSyncType(int task, long long folder_id)
{
    // The value is taken as unsigned bits first, then as the int the reader interface returns:
    // bits 1 and 4 together come out as 5.
    return static_cast<int>(static_cast<unsigned int>(db()->getFolderSyncType(task, folder_id)));
}

int synctypereader::getFolderSyncType(int task, const QString& path)
{
    // Same conversion as in the lookup by id, so one stored type gives the same number through
    // either overload.
    return static_cast<int>(static_cast<unsigned int>(db()->getFolderSyncType(task, path)));
}

void selectivesyncstore::install()
{
    selective_sync_store_slot().install(std::make_shared<selectivesyncstore>());
    folder_sync_type_reader_slot().install(std::make_shared<synctypereader>());
}
