#pragma once

#include "model/FolderInfoCustom.h"

#include <QFlags>
#include <QSharedPointer>
#include <QString>

class LocalEventEntity;
class RemoteEventEntity;

// Selective sync decides here whether an event goes on. Static decisions
// only: no instances, no state. Every lookup reads the task's local tree in
// the folder cache; a cache that cannot be read gives an undecided answer
// (the event fails and is retried), never "not synchronised".
class EventFilter
{
public:
    using SyncTypes = QFlags<FolderInfoCustom::SyncType>;
    using RemotePtr = QSharedPointer<RemoteEventEntity>;
    using LocalPtr = QSharedPointer<LocalEventEntity>;

    // Answer of the local filters (a plain int for the local process thread).
    enum Result : int
    {
        Cancel = 0,  // revert the change on disk (EventCanceler::cancel), then drop
        Accept = 1,  // carry the event out
        Ignore = 2,  // drop the event
        Unknown = -1 // the folder cache could not be read, or a deletion waits for the upload
                     // holding its path (named as the event's held path): fail the event,
                     // retry it later
    };

    // Answer of the remote filter.
    enum class Remote
    {
        Pass,   // carry the event out (type and parent id may have been rewritten)
        Drop,   // filtered: mark processed, attempts used up
        Unknown // the folder cache could not be read, or the parent's creation waits:
                // fail the event, retry it later
    };

    // True when the event must be dropped. An undecided event answers false
    // here: callers that can retry it ask decideRemoteEvent.
    static bool filterRemoteEvent(const RemotePtr& event);
    static Remote decideRemoteEvent(const RemotePtr& event);

    // Accept (1), Cancel (0), Ignore (2) or Unknown (-1).
    static int filterLocalEvent(const LocalPtr& event);

    // The remote filters by event type; true = filtered. They throw
    // folder_cache_unreadable (engine/filter_lookup.h) when the cache
    // cannot be read.
    static bool defaultRemoteFileFilter(const RemotePtr& event);
    // A file or folder created on the platform: Unknown while its parent is
    // not in the cache yet and that parent's own creation still waits.
    static Remote decideRemoteCreation(const RemotePtr& event);
    static bool filterRemoteFileEdition(const RemotePtr& event);
    static bool defaultRemoteFolderFilter(const RemotePtr& event);
    static bool filterRemoteFolderEdition(const RemotePtr& event);

    // The local filters by event type; same exception.
    static int filterLocalCreation(const LocalPtr& event);
    static int filterLocalDeletion(const LocalPtr& event);
    static int filterLocalMoveOrRename(const LocalPtr& event);
    static int filterLocalRename(const LocalPtr& event);
    static int filterLocalMove(const LocalPtr& event);
    static int defaultLocalFilter(const LocalPtr& event);
    static SyncTypes getParentSyncType(int task, const QString& path);

    // Move and rename rules on sync types.
    static bool canMoveFromFolder(SyncTypes type);
    static bool canMoveToFolder(SyncTypes type);
    static bool canMoveFolder(SyncTypes type);
    static int canMoveFolder(SyncTypes moved, SyncTypes destination);
    static int canRenameInFolder(SyncTypes type);
    static int canRenameFolder(SyncTypes type);

    // Lookup forms. The local command server asks the path form before a
    // folder move it was asked for and treats anything but Cancel as
    // allowed. They read the cache without the unreadable check: a cache
    // that cannot be read answers as if nothing were synchronised.
    static int canMoveFolder(int task, const QString& movedFolder, const QString& destinationFolder);
    static int canMoveFolder(int task, long long movedFolderId, long long destinationFolderId);
    static bool canMoveFolder(int task, long long folderId);
    static bool canMoveFromFolder(int task, long long folderId);
    static bool canMoveFromFolder(int task, const QString& folder);
    static bool canMoveToFolder(int task, long long folderId);
    static bool canMoveToFolder(int task, const QString& folder);
    static int canRenameInFolder(int task, const QString& folder);
    static int canRenameFolder(int task, const QString& folder);

    EventFilter() = delete;
};
