#pragma once

#include <QFlags>
#include <QList>
#include <QMetaType>
#include <QString>

#include <cstdint>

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
