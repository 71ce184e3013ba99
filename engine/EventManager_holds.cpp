// Transfers refused because another transfer of the client holds their path
// (a download of a file whose upload runs, or the reverse). Retried at once,
// they fail the same way until their attempts run out and they are set
// aside for minutes; instead they wait for that transfer's end. Everything
// here runs on the coordinator's thread.

#include "engine/EventManager.h"
#include "engine/enginelog.h"

namespace {

// What the download step records when the destination is held.
constexpr int BUSY_PATH_ERROR = 31;

} // namespace

std::string EventManager::heldPath(const transfer_slot& slot)
{
    if (const QSharedPointer<LocalEventEntity> upload = slot.getLocalEvent())
        return upload->getSourcePath();
    if (const QSharedPointer<RemoteEventEntity> download = slot.getRemoteEvent())
        return download->getFullPath();
    return {};
}

const transfer_slot* EventManager::transferHolding(const std::string& path, const transfer_slot* except) const
{
    if (path.empty())
        return nullptr;
    for (const auto& slot : fileTransferThreadList)
        if (slot.get() != except && slot->currentlyRunning() && heldPath(*slot) == path)
            return slot.get();
    return nullptr;
}

bool EventManager::waitForHold(const transfer_slot* thread, const remote_ptr& event)
{
    if (event->getErrorType() != BUSY_PATH_ERROR || !transferHolding(event->getFullPath(), thread))
        return false;
    holdWaits.wait(event->getFullPath(), event);
    enginelog::info(
        "[NEvt] Telechargement en attente de la fin du transfert en cours sur le meme chemin, evid=" +
        std::to_string(event->getEventId()) + " fina=\"" + event->getFullPath() + "\"");
    return true;
}

bool EventManager::waitForHold(const transfer_slot* thread, const local_ptr& event)
{
    if (!transferHolding(event->getSourcePath(), thread))
        return false;
    holdWaits.wait(event->getSourcePath(), event);
    enginelog::info("[NEvt] Upload en attente de la fin du transfert en cours sur le meme chemin, fina=\"" +
                    event->getSourcePath() + "\"");
    return true;
}

void EventManager::releaseHold(const std::string& path)
{
    // A transfer of the path still runs (the one that was refused, or the
    // upload of a newer save that followed): the waiting goes on.
    if (path.empty() || holdWaits.size() == 0 || transferHolding(path, nullptr))
        return;
    const hold_waits::released waiting = holdWaits.release(path);
    for (const remote_ptr& download : waiting.downloads) {
        // The transfer that ended may have changed the file on the platform:
        // the record read before the wait is no longer the one to download.
        download->setTarget(nullptr);
        addEventToDownloadList(download, true);
    }
    for (const local_ptr& upload : waiting.uploads)
        addEventToUploadList(upload);
}
