// The remote half of the event filter: whether the selective synchronisation
// of a task lets a remote event through, and the repairs of a folder move.
#include "engine/EventFilter.h"

#include "engine/EventManager.h"
#include "engine/enginelog.h"
#include "engine/filter_lookup.h"
#include "model/RemoteEventEntity.h"
#include "model/SyncChange.h"
#include "storage/databasesynchronisation.h"

#include <QStringList>

namespace {

using E = RemoteEventEntity;
using F = FolderInfoCustom;
using SyncTypes = EventFilter::SyncTypes;

constexpr long long SHARED_ROOT = -2;
constexpr long long COMPANY_ROOT = -3;

bool has(SyncTypes type, F::SyncType bit)
{
    return type.testFlag(bit);
}

bool hasAll(SyncTypes type, F::SyncType bits)
{
    return (type & bits) == bits;
}

std::string text(const EventFilter::RemotePtr& event)
{
    return event->toString();
}

std::string typeText(SyncTypes type)
{
    return F::syncTypeToString(type).toStdString();
}

void log(const QString& line)
{
    enginelog::info(line.toStdString());
}

void storeChange(int task, long long target, long long parent, QFlags<SyncChange::Type> type)
{
    // A refused row is still followed by its event: the event walks the
    // stored changes and finds nothing new.
    databasesynchronisation::get_instance()->addSyncChange(task, target, parent, type);
    EventManager::addSyncChangeEvent(task);
}

SyncTypes parentType(const EventFilter::RemotePtr& event)
{
    return filter_lookup::syncType(event->getTaskId(), event->getParentId());
}

// A folder with parent id 0 sits at the top of the platform tree.
bool letsIn(SyncTypes parent, const EventFilter::RemotePtr& event, bool file)
{
    // The exception for parent id 0 belongs to the folder case alone: a file with parent id 0
    // still needs the Files bit.
    return file ? has(parent, F::Files) : has(parent, F::Folders) || event->getParentId() == 0;
}

// True (and logged) when the parent keeps the file or folder out.
bool refused(SyncTypes parent, const EventFilter::RemotePtr& event, bool file)
{
    if (letsIn(parent, event, file))
        return false;
    log(QString(file ? "[FLTR] event filtre, le dossier parent de synchronise pas les fichiers (%0), %1"
                     : "[FLTR] event filtre, le dossier parent de synchronise pas les dossiers (%0), %1")
            .arg(QString::fromStdString(typeText(parent)), QString::fromStdString(text(event))));
    return true;
}

} // namespace

// The yes-or-no form of decideRemoteEvent. Unknown comes out as false, just like Pass, so a caller
// that must tell an event to put off from one to let through needs the other method.
bool EventFilter::filterRemoteEvent(const RemotePtr& event)
{
    return decideRemoteEvent(event) == Remote::Drop;
}

// Passing does not mean unchanged: the edition rules may turn the event into a deletion in place,
// so its type must be read again after this call. A null event passes, and so does one flagged
// FromSyncChange, without a look at the folder types.
EventFilter::Remote EventFilter::decideRemoteEvent(const RemotePtr& event)
{
    if (!event || event->getOptions().testFlag(E::FromSyncChange))
        return Remote::Pass;
    try {
        bool filtered = false;
        switch (event->getEventType()) {
        case E::AddFile:
        case E::AddDir:
            return decideRemoteCreation(event);
        case E::DelFile:
        case E::Lock:
        case E::Unlock:
            filtered = defaultRemoteFileFilter(event);
            break;
        case E::ModFile:
            filtered = filterRemoteFileEdition(event);
            break;
        case E::DelDir:
            filtered = defaultRemoteFolderFilter(event);
            break;
        case E::ModDir:
            filtered = filterRemoteFolderEdition(event);
            break;
        default:
            break;
        }
        return filtered ? Remote::Drop : Remote::Pass;
    } catch (const folder_cache_unreadable&) {
        enginelog::error("[FLTR] Cache des dossiers illisible, evenement remis a plus tard, " + text(event));
        return Remote::Unknown;
    }
}

// The waiting creations are asked about only when the parent has no type at all and would refuse
// the item. A parent that has a type but lacks the needed bit drops the event at once, and a
// folder with parent id 0 is let in without waiting.
EventFilter::Remote EventFilter::decideRemoteCreation(const RemotePtr& event)
{
    const bool file = event->getEventType() == E::AddFile;
    const SyncTypes parent = parentType(event);
    // A parent missing from the cache may be one whose own creation failed
    // and waits for its retry: what it holds follows it instead of being
    // left out for good.
    if (parent == SyncTypes() && !letsIn(parent, event, file) &&
        EventManager::getInstance()->hasRemoteFolderCreationWaiting(event->getParentId())) {
        log(QString("[FLTR] event remis a plus tard, creation du dossier parent en attente, %0")
                .arg(QString::fromStdString(text(event))));
        return Remote::Unknown;
    }
    return refused(parent, event, file) ? Remote::Drop : Remote::Pass;
}

bool EventFilter::defaultRemoteFileFilter(const RemotePtr& event)
{
    return refused(parentType(event), event, true);
}

bool EventFilter::defaultRemoteFolderFilter(const RemotePtr& event)
{
    return refused(parentType(event), event, false);
}

// The event carries the new parent, the cache the old one. Say a file is stored in folder 10,
// which syncs files, and the event names folder 20, which does not: the event becomes a deletion
// and passes. If the stored parent is already 20, the event is dropped.
bool EventFilter::filterRemoteFileEdition(const RemotePtr& event)
{
    const int task = event->getTaskId();
    const SyncTypes parent = filter_lookup::syncType(task, event->getParentId());
    if (has(parent, F::Files))
        return false;
    const long long stored = filter_lookup::fileParentId(task, event->getTargetId());
    if (stored != event->getParentId() && has(filter_lookup::syncType(task, stored), F::Files)) {
        // Moved out of a folder that syncs files: the local copy goes.
        event->setEventType(E::DelFile);
        log(QString(
                "[FLTR] Changement en evenement de suppression, deplacement vers dossier ne synchronisant "
                "pas les fichiers, %0")
                .arg(QString::fromStdString(text(event))));
        return false;
    }
    log(QString("[FLTR] event filtre, le dossier parent de synchronise pas les fichiers (%0), %1")
            .arg(QString::fromStdString(typeText(parent)), QString::fromStdString(text(event))));
    return true;
}

// Settles first whether the folder moved, then lets the new parent's type decide: a full parent
// adds the bits the folder lacks, a partial one reduces it to Self, any other turns the move into
// a deletion. True means that the event is dropped, even when a stored change takes its place.
bool EventFilter::filterRemoteFolderEdition(const RemotePtr& event)
{
    const int task = event->getTaskId();
    const long long folder = event->getTargetId();
    const long long newParent = event->getParentId();
    const QString eventText = QString::fromStdString(text(event));
    const long long oldParent = filter_lookup::folderParentId(task, folder);

    bool moved = false;
    // For a folder stored under -3, an event with parent 0 or -3 is no move, while one with parent
    // 42 is.
    if (oldParent == COMPANY_ROOT) {
        // The platform gives a space's roots the parent 0; a listing gives them their space.
        moved = newParent != 0 && newParent != COMPANY_ROOT;
    } else if (oldParent == SHARED_ROOT && newParent > 0) {
        // Dropped before any type is looked up. This covers only a positive new parent: for a
        // folder stored under -2, an event with parent 0 goes to the plain comparison below and
        // counts as a move.
        log(QString("[FLTR] event filtre, il s'agit d'un dossier partage, %0").arg(eventText));
        return true;
    } else {
        moved = oldParent != newParent;
    }

    const SyncTypes own = filter_lookup::syncType(task, folder);
    if (!moved) {
        if (has(own, F::Self))
            return false;
        log(QString("[FLTR] event ignore, dossier non synchro, %0").arg(eventText));
        return true;
    }

    // The last lookup of the method. What follows only decides and writes, so an unreadable cache
    // leaves neither a stored row nor a rewritten event behind.
    const SyncTypes target = filter_lookup::syncType(task, newParent);
    // Also the answer of the next two branches: without Self the event is dropped and the stored
    // change brings the folder in, with Self the event passes and the move goes on beside any
    // change.
    const bool lacksSelf = !has(own, F::Self);
    // The missing bits are gathered into one row. A folder with Self and Folders but no Files gets
    // AddFiles alone, and its event passes; one that lacks nothing stores no row.
    if (hasAll(target, F::Full)) {
        QFlags<SyncChange::Type> change;
        QStringList labels;
        if (lacksSelf) {
            labels << "+autosynchro";
            change |= SyncChange::AddSelf;
            log(QString("[FLTR] event ignore, dossier non synchro, %0").arg(eventText));
        }
        if (!has(own, F::Folders)) {
            labels << "+dossiers";
            change |= SyncChange::AddFolders;
        }
        if (!has(own, F::Files)) {
            labels << "+fichiers";
            change |= SyncChange::AddFiles;
        }
        if (change) {
            storeChange(task, folder, newParent, change);
            log(QString("[FLTR] Ajout evenement de changement de synchro (%0), %1")
                    .arg(labels.join(", "), eventText));
        }
        return lacksSelf;
    }
    // Reached only when the target is not full. Here each change gets a row of its own: a folder
    // with Self, Folders and Files stores DelFolders, then DelFiles. A target that lacks a bit of
    // Partial goes on to the deletion below, even if its type is not empty.
    if (hasAll(target, F::Partial)) {
        if (lacksSelf) {
            log(QString("[FLTR] Ajout evenement de changement de synchro (+autosynchro), %0").arg(eventText));
            storeChange(task, folder, newParent, SyncChange::AddSelf);
            log(QString("[FLTR] event ignore, dossier non synchro, %0").arg(eventText));
        }
        if (has(own, F::Folders)) {
            log(QString(
                    "[FLTR] Ajout evenement de changement de synchro (-dossiers), deplacement vers dossier "
                    "partiellement synchronise, %0")
                    .arg(eventText));
            storeChange(task, folder, newParent, SyncChange::DelFolders);
        }
        if (has(own, F::Files)) {
            log(QString(
                    "[FLTR] Ajout evenement de changement de synchro (-fichiers), deplacement vers dossier "
                    "partiellement synchronise, %0")
                    .arg(eventText));
            storeChange(task, folder, newParent, SyncChange::DelFiles);
        }
        return lacksSelf;
    }
    if (own != SyncTypes()) {
        log(QString(
                "[FLTR] Changement en evenement de suppression, deplacement vers dossier non synchronise, %0")
                .arg(eventText));
        event->setEventType(E::DelDir);
        // The deletion concerns the place where the folder is recorded, so the old parent replaces
        // the new one in the event.
        event->setParentId(oldParent);
        return false;
    }
    log(QString("[FLTR] event ignore, dossier cible et nouveau dossier parent non synchro, %0")
            .arg(eventText));
    return true;
}
