#pragma once

#include "api/apifunctions.h"

#include <QHash>
#include <QList>
#include <QObject>

// Loads the part of the remote tree one sync task needs: the account root with
// its spaces, one level of each ancestor of the synchronised folders, and the
// whole subtree of each synchronised folder, every folder with its sync type.
class PlatformMapper : public QObject
{
    Q_OBJECT

public:
    struct PendingRequest
    {
        long long id = 0;
        FolderInfoCustom::SyncType type = FolderInfoCustom::NoSync;
    };

    explicit PlatformMapper(const apifunctions& api, QObject* parent = nullptr);
    ~PlatformMapper() override;

    // The root (id -1) of the linked tree, owned by the caller; null when the
    // root listing failed, or a listing failed for another reason than the
    // folder being gone or closed to the user.
    FolderInfoCustom* load(const QList<long long>& ids);

    void getNeededFolderIds();
    void addPendingRequest(long long id, FolderInfoCustom::SyncType type);
    void requestFolder(const PendingRequest& request);
    static void setSyncType(FolderInfoCustom* folder, FolderInfoCustom::SyncType type);
    void mapFolders(FolderInfoCustom* folder);
    void linkFolders();

private:
    // Frees every mapped node the root does not reach.
    void freeUnlinked();
    // Marks the load failed; the first failed folder is the one logged.
    void fail(long long id);

    const apifunctions& api;
    QList<long long> folder_ids;
    QHash<long long, FolderInfoCustom*> folder_map;
    QList<long long> map_order; // ids in mapping order: children keep the listings' order
    QList<PendingRequest> pending;
    FolderInfoCustom* root = nullptr;
    bool failed = false;
    long long failed_id = 0;
};
