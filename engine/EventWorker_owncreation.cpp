// The platform's report of a folder or file the client itself created there.
#include "engine/EventWorker.h"
#include "engine/executor_log.h"
#include "engine/own_change.h"

#include "model/folders_manager.h"

bool EventWorker::ownCreationGoneFromDisk(const QSharedPointer<RemoteEventEntity>& event,
                                          own_creations::kind what)
{
    // Only a report from the platform's stream; events the client makes
    // itself carry no number.
    if (event->getEventId() <= 0 || !own_creations::get_instance()->take_report(what, event->getTargetId()))
        return false;
    folders_manager* const folders = folders_manager::get_instance();
    const int task = event->getTaskId();
    const std::string path = what == own_creations::folder
                                 ? folders->get_folder_absolute_path(task, event->getTargetId())
                                 : folders->get_file_absolute_path(task, event->getTargetId(), true);
    // Still where the client left it, or somewhere it no longer knows: the
    // report is carried out as any other.
    if (path.empty() || own_write::anything_at(path))
        return false;
    executorlog::info("[RmtE] Echo de la creation faite par le client, supprime en local depuis, "
                      "evenement cloture, %0",
                      *event);
    return true;
}
