/*
 * Drains a queue of local events on its own thread, giving each at most one try per run. An event
 * passes the filter, is rewritten if it is a move, then goes to the executor; the outcome sends it
 * to the upload list, to the failed list or nowhere. The three lists each have their own lock, so
 * other threads can add events or read counts meanwhile. The thread ends when the queue is empty,
 * so events added after that wait for the next start.
 */
#include "engine/LocalEventProcessThread.h"

#include "engine/EventCanceler.h"
#include "engine/EventFilter.h"
#include "engine/EventWorker.h"
#include "engine/enginelog.h"
#include "engine/executor_factory.h"
#include "model/folders_manager.h"

#include <QFileInfo>
#include <iostream>

namespace {

// Types without a label of their own, such as ForceAdd or IgnoreAdd, get the default text.
const char* typeLabel(int type)
{
    switch (type) {
    case LocalEventEntity::Add:
        return "Fichier ou dossier cree";
    case LocalEventEntity::Modify:
        return "Fichier ou dossier modifie";
    case LocalEventEntity::Delete:
        return "Fichier ou dossier supprime";
    case LocalEventEntity::Move:
        return "Dossier renomme ou deplace";
    case LocalEventEntity::Lock:
        return "Fichier verrouille";
    case LocalEventEntity::Unlock:
        return "Fichier deverrouille";
    default:
        return "Evenement inconnu";
    }
}

// Picks the finished events whose file content has still to be sent. One already marked as
// processed needs nothing more, and folders have no content. A path that no longer exists is not a
// directory either, so it passes this test.
bool needsUpload(const LocalEventEntity& event)
{
    const int type = event.getEventType();
    return (type == LocalEventEntity::Add || type == LocalEventEntity::Modify ||
            type == LocalEventEntity::ForceAdd) &&
           !event.getStatus() && !QFileInfo(QString::fromStdString(event.getSourcePath())).isDir();
}

} // namespace

LocalEventProcessThread::LocalEventProcessThread(QObject* parent)
    : QThread(parent), localEventWorker(executor_factory::make(this))
{
}

LocalEventProcessThread::~LocalEventProcessThread()
{
    // The worker is used by run, so it may be destroyed only once the thread has ended. As run
    // stops on an empty queue, this blocks until the remaining events are handled.
    wait();
    localEventWorker.reset();
}

void LocalEventProcessThread::addLocalEvent(event_ptr event)
{
    pendingLocalEventList.lock()->append(std::move(event));
}

void LocalEventProcessThread::addLocalEvent(LocalEventEntity::EventType type, int taskId, bool isFile,
                                            const std::string& path, bool front)
{
    auto event = event_ptr::create(LocalEventEntity::Watcher);
    event->setEventType(type);
    event->setSourcePath(path);
    event->setTaskId(taskId);
    event->setIsFile(isFile);
    // Locked only once the event is complete, which keeps the lock short and hides half-filled
    // events from run.
    const auto pending = pendingLocalEventList.lock();
    if (front)
        pending->prepend(event);
    else
        pending->append(event);
}

void LocalEventProcessThread::clearEventList()
{
    pendingLocalEventList.lock()->clear();
    failLocalEventList.lock()->clear();
    uploadLocalEventList.lock()->clear();
}

QList<LocalEventProcessThread::event_ptr> LocalEventProcessThread::getUploadEvent() const
{
    // The list is copied but the pointers in it are shared, so a change to an event is seen by
    // every holder.
    return uploadLocalEventList.copy();
}

QList<LocalEventProcessThread::event_ptr> LocalEventProcessThread::getFailLocalEventList() const
{
    return failLocalEventList.copy();
}

int LocalEventProcessThread::getLocalEventRemaining() const
{
    return pendingLocalEventList.size();
}

int LocalEventProcessThread::getFailEventRemaining() const
{
    return failLocalEventList.size();
}

int LocalEventProcessThread::getUploadEventRemaining() const
{
    return uploadLocalEventList.size();
}

QList<LocalEventProcessThread::event_ptr> LocalEventProcessThread::takeUploadEvents()
{
    QList<event_ptr> taken;
    // Swapping with an empty list under a single lock takes and clears in one step; an event
    // appended by another thread cannot fall between the two.
    uploadLocalEventList.lock()->swap(taken);
    return taken;
}

QList<LocalEventProcessThread::event_ptr> LocalEventProcessThread::takeFailLocalEvents()
{
    QList<event_ptr> taken;
    failLocalEventList.lock()->swap(taken);
    return taken;
}

void LocalEventProcessThread::refuse(const LocalEventEntity& event) const
{
    enginelog::info("[NEvt] Impossible de traiter l'event : \"" + event.getSourcePath() +
                    "\" type=" + typeLabel(event.getEventType()));
}

// Shared pointers compare by address, so this removes that very event and not one with equal
// content. It must not simply drop the first entry: reformatEvent may have put a deletion and an
// addition ahead of the current move. An event no longer in the list is ignored.
void LocalEventProcessThread::removeEvent(const event_ptr& event)
{
    pendingLocalEventList.lock()->removeOne(event);
}

// Prepares a move for the executor. A file, or a folder whose old path has no known id, is
// finished here: either putFileMoveBack succeeds, or the move is replaced by a deletion and an
// addition. A folder with a known id stays a move and goes on to the executor.
bool LocalEventProcessThread::reformatEvent(const event_ptr& event)
{
    if (event->getEventType() != LocalEventEntity::Move)
        return false;
    if (event->getFolderId() == 0) {
        const long long id = folders_manager::get_instance()->get_path_id(
            event->getTaskId(), event->getSourcePath(), false, true, false);
        if (event->isFile() || id == 0) {
            if (localEventWorker->putFileMoveBack(event)) {
                event->setStatus(true);
                return true;
            }
            // Both go to the front: the deletion of the old path runs first.
            addLocalEvent(LocalEventEntity::Add, event->getTaskId(), true, event->getDestPath(), true);
            addLocalEvent(LocalEventEntity::Delete, event->getTaskId(), true, event->getSourcePath(), true);
            event->setStatus(true);
            return true;
        }
        event->setFolderId(id);
    }
    // From here the folder is identified by its id, so the old path can be given up. Running this
    // again on the same event changes nothing, since the id is set and both paths are already
    // equal.
    event->setSourcePath(event->getDestPath());
    return false;
}

void LocalEventProcessThread::run()
{
    for (;;) {
        event_ptr event;
        {
            // The lock covers only the peek, so events can be added while this one is processed.
            // The event itself stays in the list until it is settled and so still counts as
            // remaining.
            const auto pending = pendingLocalEventList.lock();
            if (pending->isEmpty())
                return;
            event = pending->first();
        }
        if (!event) {
            removeEvent(event);
            continue;
        }
        // An event with no attempts left is logged and dropped; it does not enter the failed list.
        if (event->getNumberOfAttempt() >= event->getMaxAttempt()) {
            refuse(*event);
            removeEvent(event);
            continue;
        }
        const int verdict = EventFilter::filterLocalEvent(event);
        // Clears the code of an earlier try, so that it cannot be read as the result of this one.
        event->setErrorValue(0);
        if (verdict == EventFilter::Cancel || verdict == EventFilter::Ignore) {
            // The revert's outcome does not matter: the event is not retried.
            if (verdict == EventFilter::Cancel)
                EventCanceler::cancel(event);
            event->setStatus(true);
            removeEvent(event);
            continue;
        }
        bool done = false;
        if (verdict == EventFilter::Accept) {
            // Comes before addAttempt, so a move that is replaced or finished here costs no
            // attempt.
            if (reformatEvent(event)) {
                removeEvent(event);
                continue;
            }
            event->addAttempt();
            // Emptied before each try, so a path found here afterwards was set during this try.
            event->setHeldPath({});
            done = localEventWorker->processLocalEvent(event);
        } else {
            // The folder cache could not be read: tried again later.
            event->addAttempt();
        }
        if (done)
            enginelog::info("[LclE] Event local traite, " + event->toString());
        else if (event->getStatus())
            enginelog::info("[LclE] Echec traitement event local (marque comme \"traite\"), " +
                            event->toString());
        else
            enginelog::info("[LclE] Echec traitement event local (marque comme \"non traite\"), " +
                            event->toString());
        if (done) {
            if (needsUpload(*event))
                uploadLocalEventList.lock()->append(event);
        } else {
            refuse(*event);
            // Failed events are not queued again here, even with attempts left. They wait in this
            // list for whoever collects it.
            failLocalEventList.lock()->append(event);
        }
        // Removed last, after it has been added to a result list, so the event is at no moment
        // missing from all of them.
        removeEvent(event);
    }
}

// Types other than the four below print nothing, and null entries are skipped.
void PRINT(const QList<QSharedPointer<LocalEventEntity>>& list)
{
    std::cout << "=== EVENTS =====================================\n\n";
    for (const auto& event : list) {
        if (!event)
            continue;
        const char* kind = event->isFile() ? "file" : "dir ";
        switch (event->getEventType()) {
        case LocalEventEntity::Add:
            std::cout << ". add " << kind << " [" << event->getSourcePath() << "]\n";
            break;
        case LocalEventEntity::Modify:
            std::cout << ". mod " << kind << " [" << event->getSourcePath() << "]\n";
            break;
        case LocalEventEntity::Delete:
            std::cout << ". del " << kind << " [" << event->getSourcePath() << "]\n";
            break;
        case LocalEventEntity::Move:
            std::cout << ". move " << kind << " [" << event->getSourcePath() << "]\n"
                      << "         -> [" << event->getDestPath() << "]\n";
            break;
        default:
            break;
        }
    }
}
