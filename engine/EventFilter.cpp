// The move and rename rules of the event filter, on sync types and through
// the folder cache.
#include "engine/EventFilter.h"

#include "engine/filter_lookup.h"

#include <iostream>

namespace {

using F = FolderInfoCustom;
using SyncTypes = EventFilter::SyncTypes;

bool isFull(SyncTypes type)
{
    // Compared with the whole of Full, so having only some of its bits does not count as full.
    return (type & F::Full) == F::Full;
}

bool isNothing(SyncTypes type)
{
    return type == SyncTypes();
}

// The lookup forms answer as if nothing were synchronised when the cache
// cannot be read.
template <typename Folder> SyncTypes syncTypeOrNothing(int task, const Folder& folder)
{
    // Only the unreadable cache is caught; other exceptions reach the caller. With the empty type
    // returned here, canMoveToFolder says true and canRenameFolder says Ignore.
    try {
        return filter_lookup::syncType(task, folder);
    } catch (const folder_cache_unreadable&) {
        return SyncTypes();
    }
}

} // namespace

bool EventFilter::canMoveFromFolder(SyncTypes)
{
    return true;
}

// Refuses a folder that has some sync type but not Self; one with no type at all is accepted.
bool EventFilter::canMoveToFolder(SyncTypes type)
{
    return isNothing(type) || type.testFlag(F::Self);
}

bool EventFilter::canMoveFolder(SyncTypes)
{
    return true;
}

// The order of the tests decides. A full destination accepts whatever is moved. Otherwise a full
// folder is accepted into a partly synchronised destination and ignored when the destination has
// no type. A partly synchronised folder is cancelled, and one with no type is ignored.
int EventFilter::canMoveFolder(SyncTypes moved, SyncTypes destination)
{
    if (isFull(destination))
        return Accept;
    if (isFull(moved))
        return isNothing(destination) ? Ignore : Accept;
    return isNothing(moved) ? Ignore : Cancel;
}

int EventFilter::canRenameInFolder(SyncTypes type)
{
    return canRenameFolder(type);
}

// The empty type is tested first; without that, an unsynchronised folder would fail the Self test
// and have its rename reverted instead of ignored.
int EventFilter::canRenameFolder(SyncTypes type)
{
    if (isNothing(type))
        return Ignore;
    return type.testFlag(F::Self) ? Accept : Cancel;
}

int EventFilter::canMoveFolder(int task, const QString& movedFolder, const QString& destinationFolder)
{
    // The two folders are looked up separately, so one unreadable answer counts as unsynchronised
    // without affecting the other.
    return canMoveFolder(syncTypeOrNothing(task, movedFolder), syncTypeOrNothing(task, destinationFolder));
}

int EventFilter::canMoveFolder(int task, long long movedFolderId, long long destinationFolderId)
{
    return canMoveFolder(syncTypeOrNothing(task, movedFolderId),
                         syncTypeOrNothing(task, destinationFolderId));
}

bool EventFilter::canMoveFolder(int task, long long folderId)
{
    // The rule for a single folder ignores its type, so the answer is true whichever type the
    // lookup gives.
    return canMoveFolder(syncTypeOrNothing(task, folderId));
}

bool EventFilter::canMoveFromFolder(int task, long long folderId)
{
    return canMoveFromFolder(syncTypeOrNothing(task, folderId));
}

bool EventFilter::canMoveFromFolder(int task, const QString& folder)
{
    return canMoveFromFolder(syncTypeOrNothing(task, folder));
}

bool EventFilter::canMoveToFolder(int task, long long folderId)
{
    const bool allowed = canMoveToFolder(syncTypeOrNothing(task, folderId));
    if (!allowed)
        std::cout << "CAN NOT MOVE TO FOLDER #" << folderId << std::endl;
    return allowed;
}

bool EventFilter::canMoveToFolder(int task, const QString& folder)
{
    return canMoveToFolder(syncTypeOrNothing(task, folder));
}

int EventFilter::canRenameInFolder(int task, const QString& folder)
{
    return canRenameInFolder(syncTypeOrNothing(task, folder));
}

int EventFilter::canRenameFolder(int task, const QString& folder)
{
    return canRenameFolder(syncTypeOrNothing(task, folder));
}
