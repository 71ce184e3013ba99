// The coordinator's own neighbours, made when none was given: the process
// threads, the event-stream listener, the connection keeper and the
// scheduler of its waits. (The platform client's headers cannot share a
// file with the task registry's.)

#include "engine/EventListenerThread.h"
#include "engine/EventManager.h"
#include "engine/connection_keeper.h"
#include "engine/engine_time_seams.h"
#include "engine/listener_loop.h"
#include "engine/process_thread_workers.h"

void EventManager::installDefaultNeighbours()
{
    if (!neighbours_.scheduler)
        neighbours_.scheduler = engine_scheduler_slot().get();
    if (!neighbours_.scheduler)
        neighbours_.scheduler = std::make_shared<qt_engine_scheduler>();
    if (!neighbours_.connection)
        neighbours_.connection =
            std::make_shared<connection_keeper>(std::make_shared<apimanager_connection>(),
                                                neighbours_.scheduler, [this] { return stopping.load(); });
    if (!neighbours_.remote_worker)
        neighbours_.remote_worker =
            std::make_shared<remote_thread_worker>(std::make_unique<RemoteEventProcessThread>());
    if (!neighbours_.local_worker)
        neighbours_.local_worker =
            std::make_shared<local_thread_worker>(std::make_unique<LocalEventProcessThread>());
    if (!neighbours_.listener) {
        auto thread = std::make_unique<EventListenerThread>(
            nullptr, listener_api_source{},
            [this](QList<RemoteEventEntity>& events) { addRemoteEventList(events, true); });
        listener_loop::hooks hooks;
        hooks.sign_out = [access = neighbours_.access] { access->disconnect(); };
        hooks.clear_stopping = [this] { stopping.store(false); };
        neighbours_.listener = std::make_shared<listener_loop>(
            this, std::move(thread), neighbours_.connection, neighbours_.scheduler, hooks);
    }
    if (std::dynamic_pointer_cast<connection_keeper>(neighbours_.connection))
        scheduleConnectionCheck();
}
