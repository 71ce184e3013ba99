/*
 * Keeps the platform API out of the scan code: one call lists a folder and passes its ownership
 * and status to the caller, the other disconnects the session.
 */
#include "engine/BackgroundSyncThread.h"

#include "api/apifunctions.h"
#include "api/apimanager.h"
#include "model/FolderInfoCustom.h"

int BackgroundSyncThread::listRemote(qint64 folderId, std::unique_ptr<FolderInfoCustom>& folder)
{
    const apifunctions api = apimanager::get_instance()->get_api();
    const std::pair<FolderInfoCustom*, ApiResponse> answer =
        api.get_folder_infos(folderId, 1, apifunctions::Minimal);
    folder.reset(answer.first);
    return static_cast<int>(answer.second);
}

void BackgroundSyncThread::disconnectPlatform()
{
    apimanager::get_instance()->disconnect(false);
}
