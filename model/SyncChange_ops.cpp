/*
 * Turns a wanted folder sync type into stored change records and later carries those records out.
 * On the request side, the old and new type of a folder select the record's bits from a table,
 * stored records of the same subtree are dropped, and the task is announced. On the execution
 * side, resolve reads the record's state, queues creation or deletion events and switches
 * sync-type bits on or off. The two sides meet in the registered store, which holds the records
 * and their event counts. Rows must be stored before the announcement, and a count must be set
 * before its events are queued.
 */
#include "model/SyncChange.h"

#include "MiscClasses/logger.h"
#include "model/folders_manager.h"
#include "model/selective_sync_store.h"
#include "model/sync_event_engine.h"
#include "model/tree_paths.h"
#include "model/tree_platform_client.h"

#include <QSet>

#include <cstdio>
#include <memory>
#include <thread>

namespace {

using SyncTypes = QFlags<FolderInfoCustom::SyncType>;

// Flushed on each call, so a trace line shows at once even when standard output is a buffered pipe
// or file.
void print(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// A store that finds nothing and stores nothing stands in while none is
// registered.
class no_store : public selective_sync_store
{
public:
    bool setFolderSyncType(int, const QList<FolderInfoCustom*>&, const SyncTypes&) override { return false; }
    bool enableFolderSyncType(int, long long, const SyncTypes&) override { return false; }
    bool disableFolderSyncType(int, long long, const SyncTypes&) override { return false; }
    std::unique_ptr<FolderInfoCustom> getFolder(const QString&, int, bool) override { return nullptr; }
    bool getSubFolderIds(int, long long, QList<long long>&, bool, bool) override { return false; }
    bool getFileIds(int, long long, QList<long long>&, bool) override { return false; }
    bool getSyncChanges(int, QList<SyncChange>&) override { return false; }
    bool getSyncChangeTasks(QList<int>&) override { return false; }
    bool addSyncChanges(int, const QList<SyncChange>&) override { return false; }
    bool setSyncChanges(int, const QList<SyncChange>&) override { return false; }
    bool deleteSyncChange(unsigned long long) override { return false; }
    bool deleteSyncChanges(const QList<unsigned long long>&) override { return false; }
    bool setEventCount(unsigned long long, int) override { return false; }
    bool decrementEventCount(unsigned long long, int, bool) override { return false; }
    bool clearEventCount(unsigned long long) override { return false; }
    bool resetSyncChanges() override { return false; }
};

std::shared_ptr<selective_sync_store> store()
{
    if (std::shared_ptr<selective_sync_store> current = selective_sync_store_slot().get())
        return current;
    static const std::shared_ptr<selective_sync_store> none = std::make_shared<no_store>();
    return none;
}

// Gives the flag set as a plain number, for use in a switch and for comparison with a single
// enumerator.
int whole(const SyncTypes& type)
{
    return static_cast<int>(static_cast<unsigned int>(type));
}

// Index of a named sync type in the transition table; -1 for any other value.
int table_index(int type)
{
    switch (type) {
    case FolderInfoCustom::NoSync:
        return 0;
    case FolderInfoCustom::PlaceHolder:
        return 1;
    case FolderInfoCustom::Partial:
        return 2;
    case FolderInfoCustom::Full:
        return 3;
    default:
        return -1;
    }
}

// [old][new], both in the order NoSync, PlaceHolder, Partial, Full; 0: no record.
const std::uint16_t transitions[4][4] = {
    {0x0000, 0x0101, 0x0301, 0x070F},
    {0x0010, 0x0000, 0x0200, 0x060E},
    {0x0010, 0x6060, 0x0000, 0x060E},
    {0x0010, 0x6060, 0x4040, 0x0000},
};

// The bits go to the store or the folder class, the text only to the trace line.
struct type_bits
{
    SyncTypes bits;
    QString text;
};

// The sync-type bits Self, Folders and Files from three record bits, with
// their "SDF" text ("." for a clear bit).
type_bits sync_bits(const QFlags<SyncChange::Type>& type, SyncChange::Type self, SyncChange::Type folders,
                    SyncChange::Type files)
{
    type_bits out;
    const struct
    {
        SyncChange::Type bit;
        FolderInfoCustom::SyncType sync;
        QChar letter;
    } map[] = {{self, FolderInfoCustom::Self, QLatin1Char('S')},
               {folders, FolderInfoCustom::Folders, QLatin1Char('D')},
               {files, FolderInfoCustom::Files, QLatin1Char('F')}};
    for (const auto& m : map) {
        const bool on = type.testFlag(m.bit);
        if (on)
            out.bits |= m.sync;
        out.text += on ? m.letter : QLatin1Char('.');
    }
    return out;
}

void print_switch(const char* verb, const type_bits& bits, long long target)
{
    print(QStringLiteral("\t%1 [%2] target:%3\n")
              .arg(QLatin1String(verb))
              .arg(bits.text)
              .arg(QString::number(target), 6, QLatin1Char('.')));
}

// The option and the change id tie the event to its record, which lets filterEvents drop queued
// events by record id. The event is held by a shared pointer, so the lists it passes through share
// one object.
QSharedPointer<RemoteEventEntity> generated_event(int task, long long target, long long parent,
                                                  unsigned long long change_id,
                                                  RemoteEventEntity::EventType type)
{
    QSharedPointer<RemoteEventEntity> event(new RemoteEventEntity(RemoteEventEntity::SelectiveSync));
    event->setEventType(type);
    event->setTaskId(task);
    event->setTargetId(target);
    event->setParentId(parent);
    event->setOptions(RemoteEventEntity::FromSyncChange);
    event->setRelatedSyncChange(change_id);
    return event;
}

// True when the path lies inside the task's folder.
bool inside_task(int task, const QString& path)
{
    // A task without a base directory gives an empty string, and then no path counts as inside.
    const std::string base = folders_manager::get_instance()->get_base_directory(task);
    return !base.empty() && tree_paths::components_below(base, path.toStdString()).has_value();
}

} // namespace

// Leaves the list untouched and returns false when the two types are equal or when either is not
// one of the four named types. The new record carries id 0, since nothing here assigns one.
bool SyncChange::createSyncChanges(QList<SyncChange>& out, const FolderInfoCustom* folder,
                                   const SyncTypes& old_type, const SyncTypes& new_type, int)
{
    const int row = table_index(whole(old_type));
    const int column = table_index(whole(new_type));
    // NoSync to Full reads row 0, column 3: 0x070F, the four add bits plus on for self, folders
    // and files. Full to PlaceHolder reads row 3, column 1: 0x6060, which deletes folders and
    // files and switches both off. No entry mixes add bits with delete bits.
    const std::uint16_t bits = row < 0 || column < 0 ? 0 : transitions[row][column];
    if (bits == 0) {
        print(QStringLiteral("error\n"));
        return false;
    }
    SyncChange change(folder->id, folder->parent_id,
                      QFlags<SyncChange::Type>(static_cast<SyncChange::Type>(bits)));
    // This is the one transition without an add or delete bit (0x0200, folders on), so it has no
    // event to wait for and its count starts at 0. The others start at -1, the value of a record
    // whose events have not been counted yet.
    const bool placeholder_to_partial =
        whole(old_type) == FolderInfoCustom::PlaceHolder && whole(new_type) == FolderInfoCustom::Partial;
    change.setEventCount(placeholder_to_partial ? 0 : -1);
    out.append(change);
    print(QStringLiteral("[") + change.toString(true) + QStringLiteral("][") +
          QString::fromStdString(folder->name) + QStringLiteral("]\n"));
    return true;
}

// A folder that already has the wanted type gets no record but is still handed to the store with
// the rest. The old type is read from the folder object, so the records have to be built before
// the new type is applied.
void SyncChange::changeFoldersSyncType(const QList<FolderInfoCustom*>& folders, const SyncTypes& type,
                                       int task)
{
    QList<SyncChange> records;
    for (const FolderInfoCustom* folder : folders) {
        if (whole(folder->sync_type) != whole(type))
            createSyncChanges(records, folder, folder->sync_type, type, task);
    }
    if (!records.isEmpty())
        addSyncChanges(task, records);
    store()->setFolderSyncType(task, folders, type);
}

void SyncChange::changeFoldersSyncType(const QStringList& paths, const SyncTypes& type, int task)
{
    std::vector<std::unique_ptr<FolderInfoCustom>> owned;
    QList<FolderInfoCustom*> folders;
    for (const QString& path : paths) {
        // A refused path is logged and skipped; the remaining paths are still handled.
        if (!inside_task(task, path)) {
            logger::warning_log(QStringLiteral("[DBG] Sync change refused, path outside the task %1: '%2'")
                                    .arg(task)
                                    .arg(path));
            continue;
        }
        std::unique_ptr<FolderInfoCustom> folder = store()->getFolder(path, task, true);
        if (folder == nullptr)
            continue;
        // The old type picks the row of the transition table, so a folder read as NoSync is
        // checked against the registered reader first. Without a reader it stays NoSync.
        if (folder->sync_type == FolderInfoCustom::NoSync) {
            if (const std::shared_ptr<folder_sync_type_reader> reader = folder_sync_type_reader_slot().get())
                folder->sync_type = SyncTypes(reader->getFolderSyncType(task, folder->id));
        }
        folder->path = path;
        // The list holds plain pointers while the vector owns the folders. Moving the owner into
        // the vector does not move the folder itself, so the pointers hold until this method
        // returns, after the folder-list form has used them.
        folders.append(folder.get());
        owned.push_back(std::move(folder));
    }
    if (!folders.isEmpty())
        changeFoldersSyncType(folders, type, task);
}

// Collects the folder ids touched by the new records, then drops the stored records that lie in
// those subtrees, so an older order cannot work against the new one.
void SyncChange::addSyncChanges(int task, const QList<SyncChange>& records)
{
    QSet<long long> subtree;
    for (const SyncChange& record : records) {
        QList<long long> below;
        store()->getSubFolderIds(task, record.getTargetId(), below, true, false);
        for (const long long id : below)
            subtree.insert(id);
        // The target itself belongs to the set, so a second change of the same folder replaces the
        // first.
        subtree.insert(record.getTargetId());
    }
    QList<SyncChange> stored;
    store()->getSyncChanges(task, stored);
    QList<unsigned long long> superseded;
    for (const SyncChange& old : stored) {
        // A match by parent also adds the old record's target to the set. With a new record on 10,
        // a stored record 20 under 10 matches and adds 20, so a record 30 under 20 that follows in
        // the list matches too, even if the store did not list 20 below 10.
        if (subtree.contains(old.getParentId())) {
            superseded.append(old.getId());
            subtree.insert(old.getTargetId());
        } else if (subtree.contains(old.getTargetId())) {
            superseded.append(old.getId());
        }
    }
    if (!superseded.isEmpty())
        store()->deleteSyncChanges(superseded);
    // The rows go in before the announcement: the executor may resolve at once.
    store()->addSyncChanges(task, records);
    // The task is announced once on either path. When records were superseded, filterEvents
    // announces it after dropping their queued events.
    if (superseded.isEmpty())
        sync_events::addSyncChangeEvent(task);
    else
        filterEvents(task, superseded);
}

// Unlike addSyncChanges, this drops the events on the caller's own thread, and it removes the
// task's stored records without comparing subtrees. The ids are gathered while the rows are
// deleted, because the events are found by them.
bool SyncChange::setSyncChanges(int task, const QList<SyncChange>& records)
{
    QList<SyncChange> stored;
    store()->getSyncChanges(task, stored);
    QList<unsigned long long> ids;
    for (const SyncChange& old : stored) {
        ids.append(old.getId());
        store()->deleteSyncChange(old.getId());
    }
    sync_events::filterEvents(ids);
    store()->setSyncChanges(task, records);
    sync_events::addSyncChangeEvent(task);
    for (const SyncChange& record : records) {
        // The sync-type bits are applied here without waiting for events. Type 0x0300 yields Self
        // and Folders, with the text "SD."; a record without on bits skips the call.
        const type_bits on = sync_bits(record.getType(), OnSelf, OnFolders, OnFiles);
        if (on.bits != FolderInfoCustom::NoSync)
            store()->enableFolderSyncType(task, record.getTargetId(), on.bits);
        const type_bits off = sync_bits(record.getType(), OffSelf, OffFolders, OffFiles);
        if (off.bits != FolderInfoCustom::NoSync)
            store()->disableFolderSyncType(task, record.getTargetId(), off.bits);
    }
    return true;
}

// Returns before the work is done. The thread is detached and holds its own copies of the task and
// the ids, so it does not depend on the caller's list. The events are dropped before the
// announcement, so that the executor does not start on the new records with the old events still
// queued.
void SyncChange::filterEvents(int task, const QList<unsigned long long>& ids)
{
    std::thread([task, ids]() {
        sync_events::filterEvents(ids);
        sync_events::addSyncChangeEvent(task);
    }).detach();
}

// The states are reset before the tasks are announced, because resolve does nothing for a running
// record: one left from the previous run would otherwise stay where it is.
void SyncChange::reset()
{
    store()->resetSyncChanges();
    QList<int> tasks;
    store()->getSyncChangeTasks(tasks);
    for (const int task : tasks)
        sync_events::addSyncChangeEvent(task);
}

// One pass over the record. The method is const: progress is written to the store, not to this
// object, so the next step needs a record read again.
void SyncChange::resolve(int task) const
{
    print(QStringLiteral("RESOLVE [") + toString(true) + QStringLiteral("] ") + stateName(state) +
          QStringLiteral("\n"));
    switch (state) {
    // The content events are done, so the on bits may now take effect and the row has served its
    // purpose.
    case Finished:
        enableSyncType(task);
        store()->deleteSyncChange(id);
        FolderInfoCustom::updateIcon(task, target_id, QString(), FolderInfoCustom::NoSync);
        break;
    case Pending: {
        // Without a target there is nothing to list or delete, so the row is removed instead of
        // being tried again.
        if (target_id == 0) {
            logSyncChange(*this, QStringLiteral("error, invalid sync change (targetId=0) - deleting"), true);
            store()->deleteSyncChange(id);
            break;
        }
        // Both parts run before their results are combined; joining the calls with && would skip
        // the deletion whenever the addition is still pending. Off bits are applied in this pass,
        // while on bits wait until the addition is complete.
        const bool added = addContent(task);
        const bool removed = removeContent(task);
        disableSyncType(task);
        // If either part is still pending, the row stays, and the on bits are left to a later pass
        // in the finished state.
        if (added && removed) {
            enableSyncType(task);
            store()->deleteSyncChange(id);
        }
        FolderInfoCustom::updateIcon(task, target_id, QString(), FolderInfoCustom::NoSync);
        break;
    }
    // Events of this record are still being worked on, so it is left alone.
    case Running:
        break;
    }
}

// Works in one of two ways: the folder alone is queued through a single engine call, while any
// other add bits need a listing from the platform. The result false keeps the row in place, both
// while events are queued and after a failed listing.
bool SyncChange::addContent(int task) const
{
    const QFlags<Type> add = type & QFlags<Type>(AddMask);
    if (add == QFlags<Type>())
        return true;
    print(QStringLiteral("ADD\n"));
    if (add == QFlags<Type>(AddSelf)) {
        // Counted before it is queued: the engine may finish it at once.
        store()->setEventCount(id, 1);
        // A refused event will never report back, so the count is cleared and the addition is
        // treated as complete.
        if (!sync_events::addRemoteFolderCreationEvent(task, target_id, parent_id,
                                                       RemoteEventEntity::FromSyncChange, id)) {
            store()->clearEventCount(id);
            return true;
        }
        PRINT_EVENT(target_id, parent_id, id, RemoteEventEntity::AddDir);
        return false;
    }
    // resolve already removes such a record; this covers a direct call.
    if (target_id == 0) {
        logSyncChange(*this, QStringLiteral("error, invalid targetId (0) - sync change cannot be processed"),
                      true);
        return false;
    }
    const std::shared_ptr<tree_platform_client> api = tree_platform_client_slot().get();
    // Preset to a failure, so a missing client takes the same path as a failed request. A status
    // other than 1 or 2 gives the general message.
    std::pair<std::unique_ptr<FolderInfoCustom>, int> listing{nullptr, 11};
    if (api != nullptr)
        listing = api->get_folder_infos(target_id, -1, 0);
    if (listing.first == nullptr) {
        const int status = listing.second;
        logSyncChange(*this,
                      status == 1   ? QStringLiteral("error, target folder infos does not exist")
                      : status == 2 ? QStringLiteral("error, permission denied")
                                    : QStringLiteral("error request for target folder infos failed"),
                      true);
        return false;
    }
    QList<QSharedPointer<RemoteEventEntity>> events;
    // The folder's own event goes first, so that the folder is created before anything is put into
    // it.
    if (type.testFlag(AddSelf)) {
        events.append(generated_event(task, target_id, parent_id, id, RemoteEventEntity::AddDir));
        PRINT_EVENT(target_id, parent_id, id, RemoteEventEntity::AddDir);
    }
    generateEvents(task, listing.first.get(), id, events);
    // Counted in full before the first event is queued, since the engine may finish early ones
    // during the loop. With AddSelf, two files and one readable sub-folder holding one file, the
    // count is 1 + 2 + 1 + 1 = 5.
    store()->setEventCount(id, static_cast<int>(events.size()));
    for (const QSharedPointer<RemoteEventEntity>& event : events)
        sync_events::addRemoteEvent(event);
    // An empty or unreadable folder without AddSelf yields no events, so nothing is pending and
    // resolve can close the record in the same pass.
    return events.isEmpty();
}

bool SyncChange::removeContent(int task) const
{
    // Both sides use the same event count of the record. That works because records made by
    // createSyncChanges carry add bits or delete bits, not both.
    const QFlags<Type> del = type & QFlags<Type>(DelMask);
    // Nothing to delete is nothing left pending on this side.
    if (del == QFlags<Type>())
        return true;
    print(QStringLiteral("DEL\n"));
    if (type.testFlag(DelSelf)) {
        store()->setEventCount(id, 1);
        if (!sync_events::addRemoteFolderDeletionEvent(task, target_id, parent_id,
                                                       RemoteEventEntity::FromSyncChange, id)) {
            store()->clearEventCount(id);
            return false;
        }
        PRINT_EVENT(target_id, parent_id, id, RemoteEventEntity::DelDir);
        return true;
    }
    QList<long long> folders;
    if (type.testFlag(DelFolders))
        store()->getSubFolderIds(task, target_id, folders, false, true);
    QList<long long> files;
    if (type.testFlag(DelFiles))
        store()->getFileIds(task, target_id, files, true);
    // Every candidate is counted before the first is queued; the refused ones
    // are taken off afterwards, which announces the record when the engine
    // has already finished the others.
    const int candidates = static_cast<int>(folders.size() + files.size());
    // With two folders and three files the count starts at 5; if one is refused, 4 are queued and
    // 1 is taken off below.
    store()->setEventCount(id, candidates);
    int queued = 0;
    for (const long long folder : folders) {
        if (sync_events::addRemoteFolderDeletionEvent(task, folder, target_id,
                                                      RemoteEventEntity::FromSyncChange, id)) {
            ++queued;
            PRINT_EVENT(folder, target_id, id, RemoteEventEntity::DelDir);
        }
    }
    for (const long long file : files) {
        if (sync_events::addRemoteFileDeletionEvent(task, file, target_id, RemoteEventEntity::FromSyncChange,
                                                    id)) {
            ++queued;
            PRINT_EVENT(file, target_id, id, RemoteEventEntity::DelFile);
        }
    }
    // The last argument is false when nothing was queued: no event will finish then, and the
    // result true lets resolve close the record itself.
    if (queued < candidates)
        store()->decrementEventCount(id, candidates - queued, queued > 0);
    return queued == 0;
}

// Does nothing for a record without on bits. For 0x070F it switches on Self, Folders and Files and
// traces "SDF".
void SyncChange::enableSyncType(int task) const
{
    const type_bits on = sync_bits(type, OnSelf, OnFolders, OnFiles);
    if (on.bits == FolderInfoCustom::NoSync)
        return;
    print_switch("enable ", on, target_id);
    FolderInfoCustom::enableFolderSyncType(task, target_id, on.bits);
}

// The counterpart for the off bits: 0x6060 switches off Folders and Files and traces ".DF".
void SyncChange::disableSyncType(int task) const
{
    const type_bits off = sync_bits(type, OffSelf, OffFolders, OffFiles);
    if (off.bits == FolderInfoCustom::NoSync)
        return;
    print_switch("disable", off, target_id);
    FolderInfoCustom::disableFolderSyncType(task, target_id, off.bits);
}

// Walks the listing depth first and copies only ids into the events, so they do not depend on the
// folder objects afterwards.
void generateEvents(int task, FolderInfoCustom* folder, unsigned long long change_id,
                    QList<QSharedPointer<RemoteEventEntity>>& out)
{
    // An unreadable sub-folder still gets its own creation event, because the caller appends that
    // before descending; only its content is left out.
    if (!folder->can_read)
        return;
    for (const FileInfoCustom* file : folder->files) {
        out.append(generated_event(task, file->id, file->parent_id, change_id, RemoteEventEntity::AddFile));
        PRINT_EVENT(file->id, file->parent_id, change_id, RemoteEventEntity::AddFile);
    }
    for (FolderInfoCustom* sub : folder->folders) {
        out.append(generated_event(task, sub->id, sub->parent_id, change_id, RemoteEventEntity::AddDir));
        PRINT_EVENT(sub->id, sub->parent_id, change_id, RemoteEventEntity::AddDir);
        generateEvents(task, sub, change_id, out);
    }
}

void PRINT_EVENT(long long target_id, long long parent_id, unsigned long long change_id,
                 RemoteEventEntity::EventType type)
{
    QString label;
    switch (type) {
    case RemoteEventEntity::AddFile:
        label = QStringLiteral("+F");
        break;
    case RemoteEventEntity::DelFile:
        label = QStringLiteral("-F");
        break;
    case RemoteEventEntity::AddDir:
        label = QStringLiteral("+D");
        break;
    case RemoteEventEntity::DelDir:
        label = QStringLiteral("-D");
        break;
    default:
        // A type without a label is printed as its number.
        label = QString::number(static_cast<int>(type));
    }
    const QLatin1Char dot('.');
    // The widths are minimums: target 567 prints as "...567", while an id longer than six digits
    // is printed in full.
    print(QStringLiteral("\t+event [%1] target:%2 parent:%3 change:%4\n")
              .arg(label, 2, QLatin1Char(' '))
              .arg(QString::number(target_id), 6, dot)
              .arg(QString::number(parent_id), 6, dot)
              .arg(QString::number(change_id), 4, dot));
}

// The flag selects the log level only; the text is the same for both.
void logSyncChange(const SyncChange& change, const QString& message, bool error)
{
    const QString line =
        QStringLiteral("[DBG] Sync change [") + change.toString(true) + QStringLiteral("] ") + message;
    if (error)
        logger::error_log(line);
    else
        logger::log(line);
}
