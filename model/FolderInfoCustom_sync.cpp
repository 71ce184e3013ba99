/*
 * Pushes folder sync types out to the badge states, the database and the in-memory folder caches.
 * An icon update first fills in a missing path or type, then maps the type to a status and hands
 * it to the state manager. Enabling or disabling bits sends the same change to the store and the
 * folder manager but does not refresh the badge; that takes a separate icon update.
 */
#include "model/FolderInfoCustom.h"

#include "MiscClasses/logger.h"
#include "model/folders_manager.h"
#include "model/selective_sync_store.h"
#include "model/state_manager.h"

std::atomic<bool> FolderInfoCustom::_customIconEnabled{false};

void FolderInfoCustom::updateIcon(int task, long long id, QString path, QFlags<SyncType> type)
{
    if (path.isEmpty())
        path = QString::fromStdString(folders_manager::get_instance()->get_folder_absolute_path(task, id));
    if (type == NoSync) {
        // With no reader registered the type stays 0, and the folder ends in the Error branch
        // below.
        if (const std::shared_ptr<folder_sync_type_reader> reader = folder_sync_type_reader_slot().get())
            type = QFlags<SyncType>(reader->getFolderSyncType(task, id));
    }
    const std::string where = path.toStdString();
    // Both bits of Partial (3) must be present: Full (7) passes, while Self (1) goes on to Online
    // and Folders alone (2) to Error.
    if ((type & Partial) == Partial) {
        state_manager::get_instance()->set_state(task, where, FileStatus::Ok, true);
    } else if (type.testFlag(Self)) {
        state_manager::get_instance()->set_state(task, where, FileStatus::Online, true);
    } else {
        logger::log(QStringLiteral("erreur overlay : '%1' sync type=%2")
                        .arg(path)
                        .arg(static_cast<unsigned int>(type)));
        state_manager::get_instance()->set_state(task, where, FileStatus::Error, true);
    }
    if (_customIconEnabled)
        defineIcon(path, type);
}

void FolderInfoCustom::updateIcon(int task, long long id, QFlags<SyncType> type)
{
    updateIcon(task, id, QString(), type);
}

void FolderInfoCustom::enableFolderSyncType(int task, long long id, const QFlags<SyncType>& bits)
{
    // With no store registered only the folder caches change, so the bits are not written to the
    // database by this call.
    if (const std::shared_ptr<selective_sync_store> store = selective_sync_store_slot().get())
        store->enableFolderSyncType(task, id, bits);
    folders_manager::get_instance()->enableFolderSyncType(task, id, bits);
}

void FolderInfoCustom::disableFolderSyncType(int task, long long id, const QFlags<SyncType>& bits)
{
    if (const std::shared_ptr<selective_sync_store> store = selective_sync_store_slot().get())
        store->disableFolderSyncType(task, id, bits);
    folders_manager::get_instance()->disableFolderSyncType(task, id, bits);
}

bool FolderInfoCustom::enableCustomIcon(bool enable)
{
    _customIconEnabled = enable;
    return enable;
}

void FolderInfoCustom::defineIcon(const QString&, QFlags<SyncType>) {}
