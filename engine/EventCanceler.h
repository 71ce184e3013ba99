#pragma once

#include <QSharedPointer>

class EventManager;
class FolderInfoCustom;
class LocalEventEntity;

// Undoes on the local disk a local change that the event filter refused: a
// deleted item comes back from the platform, a moved or renamed item goes
// back to its old path, a created item goes to the Trash. Static functions
// only. Every step is traced in the program log ("[EVENT]"); disk steps stay
// inside the task's folder and never pass through a link.
class EventCanceler
{
public:
    using LocalPtr = QSharedPointer<LocalEventEntity>;

    // False when a revert was due and did not happen (traced at WARN); true
    // when the change was reverted or is one that is never reverted.
    static bool cancel(const LocalPtr& event);
    static bool cancelCreation(const LocalPtr& event);
    static bool cancelDeletion(const LocalPtr& event);
    static bool cancelMove(const LocalPtr& event);
    // Queues generated creation events for the folder, its files and, depth
    // first, each sub-folder with its content. The folder is not owned; the
    // engine defaults to the process-wide coordinator.
    static void raiseFolderCreationEvent(int task, const FolderInfoCustom* folder,
                                         EventManager* engine = nullptr);

    EventCanceler() = delete;
};
