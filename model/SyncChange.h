#pragma once

#include <QFlags>
#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "model/FolderInfoCustom.h"
#include "model/RemoteEventEntity.h"

// One requested change of the selective synchronisation of one folder. The
// record is stored in the folder-cache database ("Changes" table) and carried
// out by the engine; its state is derived from the stored event count.
class SyncChange
{
public:
    enum Type : std::uint16_t
    {
        AddSelf = 0x0001,
        AddFolders = 0x0002,
        AddFiles = 0x0004,
        AddRecursive = 0x0008,
        AddMask = 0x000F,
        DelSelf = 0x0010,
        DelFolders = 0x0020,
        DelFiles = 0x0040,
        DelMask = 0x00F0,
        OnSelf = 0x0100,
        OnFolders = 0x0200,
        OnFiles = 0x0400,
        OnMask = 0x0F00,
        OffSelf = 0x1000,
        OffFolders = 0x2000,
        OffFiles = 0x4000,
        OffMask = 0xF000
    };
    Q_DECLARE_FLAGS(Types, Type)

    enum State : std::uint8_t
    {
        Pending = 0,
        Running = 1,
        Finished = 2
    };

    SyncChange() = default;
    SyncChange(long long target_id, long long parent_id, const QFlags<SyncChange::Type>& type);

    unsigned long long getId() const { return id; }
    void setId(unsigned long long value) { id = value; }
    long long getTargetId() const { return target_id; }
    void setTargetId(long long value) { target_id = value; }
    long long getParentId() const { return parent_id; }
    void setParentId(long long value) { parent_id = value; }
    QFlags<SyncChange::Type> getType() const { return type; }
    // Replaces the whole flag set by one value, which may combine bits.
    void setType(SyncChange::Type value) { type = QFlags<SyncChange::Type>(value); }
    int getEventCount() const { return event_count; }
    void setEventCount(int value) { event_count = value; }
    SyncChange::State getState() const { return state; }
    void setState(SyncChange::State value) { state = value; }

    // Short form: "+SRDF=SDF|<id>|<target>"; long form: fixed columns for logs.
    QString toString(bool long_form) const;

    static QString stateName(SyncChange::State value);

    // Selective synchronisation. Every operation works on the task it is
    // given: records, events and announcements carry that task's id.

    // Looks the folders at the absolute local paths up (a path outside the
    // task's folder is refused) and hands them to the folder-list form.
    static void changeFoldersSyncType(const QStringList& paths,
                                      const QFlags<FolderInfoCustom::SyncType>& type, int task);
    // Stores the records of every folder whose type changes, then the new
    // type of all listed folders.
    static void changeFoldersSyncType(const QList<FolderInfoCustom*>& folders,
                                      const QFlags<FolderInfoCustom::SyncType>& type, int task);
    // Appends the record of one transition; false when it makes none.
    static bool createSyncChanges(QList<SyncChange>& out, const FolderInfoCustom* folder,
                                  const QFlags<FolderInfoCustom::SyncType>& old_type,
                                  const QFlags<FolderInfoCustom::SyncType>& new_type, int task);
    // Stores new records, superseding stored records of the same subtrees.
    static void addSyncChanges(int task, const QList<SyncChange>& records);
    // Replaces every stored record of the task and applies their on and
    // off bits to the database at once.
    static bool setSyncChanges(int task, const QList<SyncChange>& records);
    // On a thread of its own: drops the queued events of these records, then
    // announces a sync-type change for the task.
    static void filterEvents(int task, const QList<unsigned long long>& ids);
    // Start-up: running records become pending again; every task with
    // records is announced.
    static void reset();

    // Carries the record one step further according to its state.
    void resolve(int task) const;
    // Queues the creation events of the add bits; true when nothing of the
    // addition is left pending.
    bool addContent(int task) const;
    // Queues the deletion events of the delete bits; true when nothing of
    // the deletion is left pending.
    bool removeContent(int task) const;
    void enableSyncType(int task) const;
    void disableSyncType(int task) const;

private:
    unsigned long long id = 0;
    long long target_id = 0;
    long long parent_id = 0;
    QFlags<SyncChange::Type> type;
    int event_count = -1;
    SyncChange::State state = Pending;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SyncChange::Types)
Q_DECLARE_METATYPE(SyncChange)

// Appends the creation events of the folder's content, recursively: a
// folder's own event before its content, its files before its sub-folders;
// nothing below a folder the user may not read.
void generateEvents(int task, FolderInfoCustom* folder, unsigned long long change_id,
                    QList<QSharedPointer<RemoteEventEntity>>& out);
// One trace line of a generated event on standard output.
void PRINT_EVENT(long long target_id, long long parent_id, unsigned long long change_id,
                 RemoteEventEntity::EventType type);
void logSyncChange(const SyncChange& change, const QString& message, bool error);
