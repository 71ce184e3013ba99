/*
 * Connects the transfer workers to the coordinator and the error registry. Calls on
 * product_services go to EventManager or to the registry behind executor_seams, fetched anew for
 * each call, so the object holds no state. Two process-wide slots hold what start-up or a test
 * installs; in_use prefers the installed services and falls back on the product's.
 */
#include "engine/workers/worker_seams.h"

#include "MiscClasses/serviceslot.h"
#include "engine/EventManager.h"
#include "engine/executor_seams.h"
#include "errors/error_manager.h"
#include "model/RemoteEventEntity.h"

namespace {

// The process's coordinator and sync-error registry.
class product_services : public worker_services
{
public:
    void queue_hidden_download(const RemoteEventEntity& event) override
    {
        EventManager* const manager = EventManager::getInstance();
        // The count goes up before the event is queued, so a download that is picked up and
        // finished at once cannot take its 1 off first in hidden_download_finished.
        manager->addHiddenEvent(1);
        manager->addPriorityRemoteEvent(event);
    }
    void insufficient_remote_right(const std::string& path, int task) override
    {
        executor_seams::errorRegistry()->handleInsufficientRemoteRight(path, static_cast<unsigned int>(task));
    }
    void insufficient_remote_storage(const std::string& path, long long parent_id, unsigned long long size,
                                     int task) override
    {
        executor_seams::errorRegistry()->handle_insufficient_remote_storage_error(
            path, parent_id, static_cast<unsigned long>(size), task);
    }
    void invalid_remote_name(const std::string& path, int task) override
    {
        executor_seams::errorRegistry()->handle_invalid_remote_name_error(path, task);
    }
    void hidden_download_finished() override { EventManager::getInstance()->removeHiddenEvent(1); }
    void insufficient_local_storage() override
    {
        executor_seams::errorRegistry()->handle_insufficient_local_storage_error();
    }
};

} // namespace

serviceslot<worker_download_sequence>& worker_download_sequence_slot()
{
    static serviceslot<worker_download_sequence> slot;
    return slot;
}

serviceslot<worker_services>& worker_services_slot()
{
    static serviceslot<worker_services> slot;
    return slot;
}

std::shared_ptr<worker_services> worker_services::in_use()
{
    // Kept in a local so that the test and the return see the same object, even if the slot
    // changes in between.
    std::shared_ptr<worker_services> installed = worker_services_slot().get();
    return installed ? installed : product();
}

std::shared_ptr<worker_services> worker_services::product()
{
    static const std::shared_ptr<worker_services> services = std::make_shared<product_services>();
    return services;
}
