#pragma once

#include "model/FolderInfoCustom.h"

#include <QFlags>
#include <QString>

// Thrown when the folder cache cannot be read: its neutral answers (0, false)
// would pass for "not synchronised" or "not stored", so no decision is made.
struct folder_cache_unreadable
{
};

// The reads of a task's local tree that the event filters make. Each one is
// one facade call; an answer of 0 or false is confirmed by a read that tells
// an empty answer from a cache that cannot be read, and the latter throws
// folder_cache_unreadable.
namespace filter_lookup {

using SyncTypes = QFlags<FolderInfoCustom::SyncType>;

SyncTypes syncType(int task, long long folderId);
// The task's own folder is the local root of the tree.
SyncTypes syncType(int task, const QString& folderPath);
// Sync type of the directory that holds path.
SyncTypes parentSyncType(int task, const QString& path);
long long fileParentId(int task, long long fileId);
long long folderParentId(int task, long long folderId);
long long folderId(int task, const QString& folderPath);
bool fileExists(int task, const QString& path);
bool folderExists(int task, const QString& path);

// Throws when the folder cache cannot be read at all.
void confirmReadable(int task);

} // namespace filter_lookup
