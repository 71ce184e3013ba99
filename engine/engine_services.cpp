/*
 * Forwards calls made through three service interfaces to one EventManager, turning arguments into
 * the form it expects. A single object is installed in all three slots, so counter events, remote
 * events and per-task removals reach the same coordinator. The object keeps only a plain pointer
 * to the manager and adds no queue or lock of its own.
 */
#include "engine/engine_services.h"

#include "engine/EventManager.h"

namespace {

// Any kind other than addition counts as a deletion. Adding and removing both go through this
// mapping, so the two sides name the same event type.
LocalEventEntity::EventType counterType(cache_engine_service::counter_kind kind)
{
    return kind == cache_engine_service::addition ? LocalEventEntity::Add : LocalEventEntity::Delete;
}

} // namespace

void engine_services::install(EventManager* manager)
{
    // The slots share ownership of the service but not of the manager, which must therefore
    // outlive the installation.
    const auto services = std::make_shared<engine_services>(manager ? manager : EventManager::getInstance());
    cache_engine_service_slot().install(services);
    selective_sync_engine_slot().install(services);
    engineservices_slot().install(services);
}

void engine_services::uninstall()
{
    cache_engine_service_slot().install(nullptr);
    selective_sync_engine_slot().install(nullptr);
    engineservices_slot().install(nullptr);
}

void engine_services::add_counter_event(int task, const std::string& path, counter_kind kind)
{
    // The event is built on the stack and lives only for this call.
    LocalEventEntity event(LocalEventEntity::Counter);
    event.setTaskId(task);
    event.setSourcePath(path);
    event.setEventType(counterType(kind));
    manager_->addCounterEvent(event);
}

void engine_services::remove_counter_event(int task, const std::string& path, counter_kind kind)
{
    manager_->removeCounterEvent(task, path, counterType(kind));
}

void engine_services::own_write_done(int, const std::string& path)
{
    manager_->recordOwnWrite(path);
}

void engine_services::own_write_seen(int, const std::string& path, const platform::path_look& look)
{
    // The look is handed over by address; own_write_done uses the same method without one.
    manager_->recordOwnWrite(path, &look);
}

bool engine_services::add_remote_event(const RemoteEventEntity& event, bool check)
{
    return manager_->addRemoteEvent(event, check);
}

void engine_services::add_priority_remote_event(const RemoteEventEntity& event)
{
    // A hidden event (the platform's copy brought back over a file written in
    // a read-only folder) is left out of the counts the user sees.
    if (event.getHideEvent())
        manager_->addHiddenEvent(1);
    manager_->addPriorityRemoteEvent(event);
}

void engine_services::add_shared_remote_event(QSharedPointer<RemoteEventEntity> event)
{
    // Calls a different overload from add_remote_event: the shared pointer itself is moved in,
    // with no check flag.
    manager_->addRemoteEvent(std::move(event));
}

void engine_services::filter_events(const QList<unsigned long long>& change_ids)
{
    manager_->filterEvents(change_ids);
}

void engine_services::removeRemoteEventInTask(int taskId)
{
    manager_->removeRemoteEventInTask(taskId);
}

void engine_services::removeLocalEventInTask(int taskId)
{
    manager_->removeLocalEventInTask(taskId);
}

bool engine_services::addSyncChangeEvent(int taskId)
{
    // Only the type and the task carry information here; the ids are zero and the text is empty.
    return manager_->addGeneratedEvent(RemoteEventEntity::SyncTypeChanged, taskId, 0, 0, {}, 0, true);
}
