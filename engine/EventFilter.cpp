#include "engine/EventFilter.h"

#include "engine/LocalEventEntity.h"
#include "model/RemoteEventEntity.h"

namespace {

bool hasFull(EventFilter::SyncTypes t)
{
    return t.testFlag(FolderInfoCustom::Self) && t.testFlag(FolderInfoCustom::Folders) &&
           t.testFlag(FolderInfoCustom::Files);
}

} // namespace

bool EventFilter::filterRemoteEvent(const QSharedPointer<RemoteEventEntity>& event)
{
    return decideRemoteEvent(event) == Remote::Drop;
}

EventFilter::Remote EventFilter::decideRemoteEvent(const QSharedPointer<RemoteEventEntity>& event)
{
    Q_UNUSED(event);
    return Remote::Pass;
}

int EventFilter::filterLocalEvent(const QSharedPointer<LocalEventEntity>& event)
{
    Q_UNUSED(event);
    return Accept;
}

bool EventFilter::canMoveFromFolder(SyncTypes)
{
    return true;
}

bool EventFilter::canMoveToFolder(SyncTypes type)
{
    return type == SyncTypes() || type.testFlag(FolderInfoCustom::Self);
}

bool EventFilter::canMoveFolder(SyncTypes)
{
    return true;
}

int EventFilter::canMoveFolder(SyncTypes moved, SyncTypes destination)
{
    if (hasFull(destination))
        return Accept;
    if (hasFull(moved))
        return destination == SyncTypes() ? Ignore : Accept;
    if (moved == SyncTypes())
        return Ignore;
    return Cancel;
}

int EventFilter::canRenameInFolder(SyncTypes type)
{
    return canRenameFolder(type);
}

int EventFilter::canRenameFolder(SyncTypes type)
{
    if (type == SyncTypes())
        return Ignore;
    return type.testFlag(FolderInfoCustom::Self) ? Accept : Cancel;
}

int EventFilter::canMoveFolder(int, const QString&, const QString&)
{
    return Accept;
}
int EventFilter::canMoveFolder(int, long long, long long)
{
    return Accept;
}
bool EventFilter::canMoveFolder(int, long long)
{
    return true;
}
bool EventFilter::canMoveFromFolder(int, long long)
{
    return true;
}
bool EventFilter::canMoveFromFolder(int, const QString&)
{
    return true;
}
bool EventFilter::canMoveToFolder(int, long long)
{
    return true;
}
bool EventFilter::canMoveToFolder(int, const QString&)
{
    return true;
}
int EventFilter::canRenameInFolder(int, const QString&)
{
    return Accept;
}
int EventFilter::canRenameFolder(int, const QString&)
{
    return Accept;
}
