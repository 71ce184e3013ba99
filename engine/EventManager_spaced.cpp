// Uploads the platform failed (5xx) or left unanswered, and downloads that
// failed in transfer, wait before their next try, 1 s doubling up to 30 s,
// instead of going back to their queue at once: each try made at once met
// the same failure, and the ten attempts were spent within a second.
// Everything here runs on the coordinator's thread, except the drops, which
// go there.

#include "engine/EventManager.h"
#include "engine/enginelog.h"
#include "storage/TaskManager.h"

#include <QThread>
#include <algorithm>

bool EventManager::spaceUploadRetry(const local_ptr& event)
{
    if (!spaced_retries::spaced(event->getErrorValue()))
        return false;
    const std::string path = event->getSourcePath();
    // The next try takes an attempt of the local run before the upload.
    if (event->getNumberOfAttempt() + 1 >= event->getMaxAttempt()) {
        // Spent while the platform still fails: the delayed put-back tries
        // it again, instead of leaving the change for the next start; each
        // put-back gives it that run and its upload.
        addDelayedLocalEventList(event);
        event->setMaxAttempt(2);
        return true;
    }
    const int wait = spaced_retries::wait_ms(event->getSpacedRetries());
    event->addSpacedRetry();
    const int round = event->getSpacedRetries();
    spacedRetries.wait(event);
    enginelog::info("[NEvt] Upload en echec, plateforme indisponible : nouvel essai dans " +
                    std::to_string(wait) + " ms, fina=\"" + path + "\"");
    neighbours_.scheduler->after(wait, this, [this, event, round] { endSpacedRetry(event, round); });
    return true;
}

void EventManager::endSpacedRetry(const local_ptr& event, int round)
{
    // Dropped meanwhile, or tried again already (and waiting again, with a wait of its own).
    if (event->getSpacedRetries() != round || !spacedRetries.take(event) || stopping.load() ||
        event->getStatus())
        return;
    addEventToLocalList(event);
}

void EventManager::retrySpacedUploadsNow()
{
    for (const local_ptr& event : spacedRetries.take_if([](const local_ptr&) { return true; }))
        if (!event->getStatus())
            addEventToLocalList(event);
}

void EventManager::dropSpacedRetries(const std::function<bool(const local_ptr&)>& which)
{
    const auto drop = [this, which] {
        for (const local_ptr& event : spacedRetries.take_if(which))
            enginelog::info("[NEvt] Nouvel essai de l'upload abandonne, fina=\"" + event->getSourcePath() +
                            "\"");
    };
    if (QThread::currentThread() == coordinatorThread())
        drop();
    else
        postToCoordinator(drop);
}

void EventManager::dropSpacedRetriesOfPaths(const QList<local_ptr>& newer)
{
    std::vector<std::string> paths;
    for (const local_ptr& event : newer) {
        // A lock or an unlock leaves the content to send as it was.
        const LocalEventEntity::EventType type = event->getEventType();
        if (type == LocalEventEntity::Lock || type == LocalEventEntity::Unlock)
            continue;
        paths.push_back(event->getSourcePath());
        if (!event->getDestPath().empty())
            paths.push_back(event->getDestPath());
    }
    if (paths.empty())
        return;
    // The newer event says what the path holds now: it is carried out instead.
    dropSpacedRetries([paths](const local_ptr& waiting) {
        return std::find(paths.begin(), paths.end(), waiting->getSourcePath()) != paths.end();
    });
}

namespace {

// The download failed in transfer (the platform failed or did not answer):
// nothing about the file itself. A path held by something else goes back at
// once, as before.
bool spacedDownloadFailure(int error)
{
    constexpr int transfer_failed = 13;
    return error == transfer_failed;
}

} // namespace

bool EventManager::spaceDownloadRetry(const remote_ptr& event)
{
    if (!spacedDownloadFailure(event->getErrorType()) || stopping.load())
        return false;
    // Spent while the failures go on: the delayed reload tries it again
    // (the retry rule of failed remote events decides), instead of leaving
    // the change for the next start.
    if (event->getNumberOfAttempt() + 1 > event->getMaxAttempt())
        return manageRetrySystem(event);
    const int wait = spaced_retries::wait_ms(event->getSpacedRetries());
    event->addSpacedRetry();
    const int round = event->getSpacedRetries();
    spacedDownloads.push_back(event);
    enginelog::info("[NEvt] Telechargement en echec : nouvel essai dans " + std::to_string(wait) +
                    " ms, evid=" + std::to_string(event->getEventId()) + " fina=\"" + event->getFullPath() +
                    "\"");
    neighbours_.scheduler->after(wait, this, [this, event, round] { endSpacedDownload(event, round); });
    return true;
}

void EventManager::endSpacedDownload(const remote_ptr& event, int round)
{
    const auto found = std::find(spacedDownloads.begin(), spacedDownloads.end(), event);
    if (found == spacedDownloads.end() || event->getSpacedRetries() != round)
        return;
    spacedDownloads.erase(found);
    if (stopping.load() || event->getStatus() || !TaskManager::getInstance()->isATask(event->getTaskId()))
        return;
    addEventToRemoteList(event);
}

bool EventManager::downloadWaitsInTask(int task) const
{
    return std::any_of(spacedDownloads.begin(), spacedDownloads.end(),
                       [task](const remote_ptr& event) { return event->getTaskId() == task; });
}
