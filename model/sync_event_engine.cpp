/*
 * Builds remote events and hands them, along with counter events and filter requests, to the
 * engine installed in one of two slots. The folder and file builders share one helper that fills
 * the event and ends in the checked addRemoteEvent overload, as the sync-type event does. The
 * engine is looked up anew at each call, so no engine is remembered here.
 */
#include "model/sync_event_engine.h"

#include "MiscClasses/serviceslot.h"

namespace {

bool queue_generated(int task, long long target_id, long long parent_id, RemoteEventEntity::Options options,
                     unsigned long long related_change, RemoteEventEntity::EventType type)
{
    // Zero stands for no selective-sync record and gives a Generated event; any other id, say 42,
    // gives SelectiveSync. The id is stored on the event either way.
    RemoteEventEntity event(related_change != 0 ? RemoteEventEntity::SelectiveSync
                                                : RemoteEventEntity::Generated);
    event.setTaskId(task);
    event.setTargetId(target_id);
    event.setParentId(parent_id);
    event.setEventType(type);
    event.setOptions(options);
    event.setRelatedSyncChange(related_change);
    return sync_events::addRemoteEvent(event, true);
}

} // namespace

serviceslot<selective_sync_engine>& selective_sync_engine_slot()
{
    static serviceslot<selective_sync_engine> slot;
    return slot;
}

namespace sync_events {

bool addRemoteFolderCreationEvent(int task, long long target_id, long long parent_id,
                                  RemoteEventEntity::Options options, unsigned long long related_change)
{
    return queue_generated(task, target_id, parent_id, options, related_change, RemoteEventEntity::AddDir);
}

bool addRemoteFolderDeletionEvent(int task, long long target_id, long long parent_id,
                                  RemoteEventEntity::Options options, unsigned long long related_change)
{
    return queue_generated(task, target_id, parent_id, options, related_change, RemoteEventEntity::DelDir);
}

bool addRemoteFileDeletionEvent(int task, long long target_id, long long parent_id,
                                RemoteEventEntity::Options options, unsigned long long related_change)
{
    return queue_generated(task, target_id, parent_id, options, related_change, RemoteEventEntity::DelFile);
}

bool addSyncChangeEvent(int task)
{
    RemoteEventEntity event(RemoteEventEntity::Generated);
    // Only the task, type and priority are set here; target, parent and options stay as the
    // entity's constructor left them.
    event.setPriority(true);
    event.setEventType(RemoteEventEntity::SyncTypeChanged);
    event.setTaskId(task);
    return addRemoteEvent(event, true);
}

bool addRemoteEvent(const RemoteEventEntity& event, bool check)
{
    // The local pointer keeps the engine alive until the call returns, even if the slot lets go of
    // it meanwhile.
    const std::shared_ptr<cache_engine_service> engine = cache_engine_service_slot().get();
    // False covers both a missing engine and an engine's refusal; the caller cannot tell them
    // apart.
    return engine != nullptr && engine->add_remote_event(event, check);
}

void addRemoteEvent(QSharedPointer<RemoteEventEntity> event)
{
    if (const std::shared_ptr<selective_sync_engine> engine = selective_sync_engine_slot().get())
        engine->add_shared_remote_event(std::move(event));
}

void filterEvents(const QList<unsigned long long>& change_ids)
{
    if (const std::shared_ptr<selective_sync_engine> engine = selective_sync_engine_slot().get())
        engine->filter_events(change_ids);
}

void addCounterEvent(int task, const std::string& path, cache_engine_service::counter_kind kind)
{
    if (const std::shared_ptr<cache_engine_service> engine = cache_engine_service_slot().get())
        engine->add_counter_event(task, path, kind);
}

} // namespace sync_events
