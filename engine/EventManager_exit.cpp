#include "engine/EventManager.h"

void EventManager::stopEngineThreads()
{
    setStopping(true);
    if (neighbours_.connection)
        neighbours_.connection->stop();
}
