#include "engine/own_change.h"

#include "engine/EventManager.h"

void announceOwnChange(EventManager* manager, int task, const std::string& path,
                       LocalEventEntity::EventType type, bool add)
{
    LocalEventEntity counter(LocalEventEntity::Counter);
    counter.setTaskId(task);
    counter.setSourcePath(path);
    counter.setEventType(type);
    if (add)
        manager->addCounterEvent(counter);
    else
        manager->removeCounterEvent(counter);
}
