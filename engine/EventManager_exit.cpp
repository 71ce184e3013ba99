#include "engine/EventManager.h"

void EventManager::stopEngineThreads()
{
    setStopping(true);
    if (neighbours_.connection)
        neighbours_.connection->stop();
    // A batch still running would use the network and the databases while
    // the process ends.
    if (neighbours_.remote_worker)
        neighbours_.remote_worker->wait_idle();
    if (neighbours_.local_worker)
        neighbours_.local_worker->wait_idle();
}
