#pragma once

#include "MiscClasses/locked_list.h"

#include <QObject>
#include <QString>

// Overlay states that no part of the program produces yet.
enum class OverlayState : int
{
};

struct OverlayInfo
{
    QString path; // "/" separators
    OverlayState state;
};

// A queue of pending overlay states. The instance lives in a thread that is
// never started, so the queued slot does not run; nothing feeds it.
class OverlayManager : public QObject
{
    Q_OBJECT
public:
    static OverlayManager* getInstance();
    static void setState(QString const& path, OverlayState state);
    void addPendingState(OverlayInfo const& info);
    int pendingCount() const;

signals:
    void stateAdded();

public slots:
    void applyPendingStates();

private:
    OverlayManager();

    locked_list<OverlayInfo> pending_;
};
