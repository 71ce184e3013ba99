#pragma once

#include "model/cache_services.h"
#include "model/sync_event_engine.h"
#include "storage/engineservices.h"

class EventManager;

// The coordinator behind the seams the lower layers declared: the folder
// caches' counter and remote events, the selective synchronisation's shared
// events and filter, and the task registry's removals.
class engine_services : public cache_engine_service, public selective_sync_engine, public engineservices
{
public:
    explicit engine_services(EventManager* manager) : manager_(manager) {}

    // Registers the coordinator (the process-wide one when null) behind the
    // three seams; the start-up calls it once the coordinator exists.
    static void install(EventManager* manager = nullptr);
    // Takes the coordinator away from the seams again.
    static void uninstall();

    void add_counter_event(int task, const std::string& path, counter_kind kind) override;
    void remove_counter_event(int task, const std::string& path, counter_kind kind) override;
    void own_write_done(int task, const std::string& path) override;
    void own_write_seen(int task, const std::string& path, const platform::path_look& look) override;
    bool add_remote_event(const RemoteEventEntity& event, bool check) override;
    void add_priority_remote_event(const RemoteEventEntity& event) override;

    void add_shared_remote_event(QSharedPointer<RemoteEventEntity> event) override;
    void filter_events(const QList<unsigned long long>& change_ids) override;

    void removeRemoteEventInTask(int taskId) override;
    void removeLocalEventInTask(int taskId) override;
    bool addSyncChangeEvent(int taskId) override;

private:
    EventManager* manager_;
};
