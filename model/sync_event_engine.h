#pragma once

#include "MiscClasses/serviceslot.h"
#include "model/RemoteEventEntity.h"
#include "model/cache_services.h"

#include <QList>
#include <QSharedPointer>
#include <memory>
#include <string>

// What the selective synchronisation asks of the event engine besides the
// folder caches' calls (cache_engine_service). Registered by the engine at
// start-up; until then nothing is queued.
class selective_sync_engine
{
public:
    virtual ~selective_sync_engine() = default;
    // Appends the shared event without checks.
    virtual void add_shared_remote_event(QSharedPointer<RemoteEventEntity> event) = 0;
    // Drops pending and transferring events tied to these selective-sync
    // records and interrupts their transfers.
    virtual void filter_events(const QList<unsigned long long>& change_ids) = 0;
};

// The seam's implementation, installed at start-up.
serviceslot<selective_sync_engine>& selective_sync_engine_slot();

// The event builders of the tree model, over the registered engines. Without
// an engine nothing is queued and every event counts as refused.
namespace sync_events {

// Type 6 folder created; source 2 when a record id is given, else 1; queued
// with the duplicate check.
bool addRemoteFolderCreationEvent(int task, long long target_id, long long parent_id,
                                  RemoteEventEntity::Options options, unsigned long long related_change);
// Type 8 folder deleted.
bool addRemoteFolderDeletionEvent(int task, long long target_id, long long parent_id,
                                  RemoteEventEntity::Options options, unsigned long long related_change);
// Type 5 file deleted.
bool addRemoteFileDeletionEvent(int task, long long target_id, long long parent_id,
                                RemoteEventEntity::Options options, unsigned long long related_change);
// A priority event of type 35 (sync type changed) for the task.
bool addSyncChangeEvent(int task);

bool addRemoteEvent(const RemoteEventEntity& event, bool check);
void addRemoteEvent(QSharedPointer<RemoteEventEntity> event);
void filterEvents(const QList<unsigned long long>& change_ids);
void addCounterEvent(int task, const std::string& path, cache_engine_service::counter_kind kind);

} // namespace sync_events
