#include "app/startup/engineproducts.h"

#include "engine/EventManager.h"
#include "engine/LocalEventEntity.h"

void coordinator_event_queue::add_local_add_event(int task, const std::string& path)
{
    // A file refused for its quota is sent again as if it had just appeared.
    LocalEventEntity event(LocalEventEntity::Generated);
    event.setTaskId(task);
    event.setEventType(LocalEventEntity::Add);
    event.setSourcePath(path);
    event.setIsFile(true);
    EventManager::getInstance()->addLocalEvent(event);
}

void coordinator_event_queue::add_remote_event(const RemoteEventEntity& event)
{
    EventManager::getInstance()->addRemoteEvent(event, false);
}
