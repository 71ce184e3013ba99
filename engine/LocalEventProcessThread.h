#pragma once

#include "MiscClasses/locked_list.h"
#include "engine/LocalEventEntity.h"

#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QThread>
#include <memory>
#include <string>

class EventWorker;

// Carries out the local events handed to it, one after the other, through
// its own executor: filters each one, splits moves that cannot be carried
// out as moves, and sorts the failed ones and the files still to upload
// into lists the coordinator reads once the run has ended.
class LocalEventProcessThread : public QThread
{
    Q_OBJECT

public:
    using event_ptr = QSharedPointer<LocalEventEntity>;

    explicit LocalEventProcessThread(QObject* parent = nullptr);
    ~LocalEventProcessThread() override;

    void addLocalEvent(event_ptr event);
    void addLocalEvent(LocalEventEntity::EventType type, int taskId, bool isFile, const std::string& path,
                       bool front);
    void clearEventList();
    QList<event_ptr> getUploadEvent() const;
    QList<event_ptr> getFailLocalEventList() const;
    // The run's results, taken out: handed over, they are no longer the
    // thread's work in process.
    QList<event_ptr> takeUploadEvents();
    QList<event_ptr> takeFailLocalEvents();
    int getLocalEventRemaining() const;
    int getFailEventRemaining() const;
    int getUploadEventRemaining() const;
    // True when the move was replaced by other events and is finished.
    bool reformatEvent(const event_ptr& event);

protected:
    void run() override;

private:
    void refuse(const LocalEventEntity& event) const;
    void removeEvent(const event_ptr& event);

    locked_list<event_ptr> pendingLocalEventList;
    locked_list<event_ptr> failLocalEventList;
    locked_list<event_ptr> uploadLocalEventList;
    std::unique_ptr<EventWorker> localEventWorker;
};

// Writes a list of local events to the standard output (debugging aid).
void PRINT(const QList<QSharedPointer<LocalEventEntity>>& list);
