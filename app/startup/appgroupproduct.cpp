/*
 * Turns app group requests into engine events or link creation, and manages the lifetime of the
 * server that is given those actions. Start and stop share one server slot under a mutex, so at
 * most one server is held there. After a stop, a new start creates a fresh one.
 */
#include "app/startup/appgroupproduct.h"

#include "MiscClasses/logger.h"
#include "engine/EventManager.h"
#include "engine/LocalEventEntity.h"
#include "gui/links/sharelinkemailcontroller.h"
#include "gui/links/uploadlinkcontroller.h"

// Locking and unlocking differ only in the event type. The event is handed to the event manager,
// and the caller gets no result back.
void engine_appgroup_actions::lock_event(int task, bool is_file, const std::string& path, bool lock)
{
    LocalEventEntity event(LocalEventEntity::LockRequest);
    event.setEventType(lock ? LocalEventEntity::Lock : LocalEventEntity::Unlock);
    event.setTaskId(task);
    event.setSourcePath(path);
    event.setIsFile(is_file);
    event.setIsManualLock(true);
    EventManager::getInstance()->addLocalEvent(event);
}

void engine_appgroup_actions::share_link(const QStringList& paths)
{
    if (!paths.isEmpty())
        ShareLinkEmailController::createLink(paths);
}

void engine_appgroup_actions::upload_link(const QString& path)
{
    if (!path.isEmpty())
        UploadLinkController::createLink(path);
}

appgroup_product::appgroup_product(std::shared_ptr<appgroup_actions> actions) : actions_(std::move(actions))
{
}

appgroup_product::~appgroup_product()
{
    stop();
}

void appgroup_product::start(const std::vector<syncjob>& tasks)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A second start keeps the server already there, and the new task list is ignored.
    if (server_)
        return;
    server_ = std::make_unique<MacAppGroupServer>(actions_);
    server_->start(tasks);
}

void appgroup_product::stop()
{
    // The server is moved out under the lock but destroyed after its release, so joining the
    // monitor does not hold up other callers of start or stop. The move leaves the slot null,
    // which makes a repeated stop harmless, including the destructor's.
    std::unique_ptr<MacAppGroupServer> ending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending = std::move(server_);
    }
    // The monitor is joined before the slot is unmapped (the server's destructor).
    ending.reset();
}
