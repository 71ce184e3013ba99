#pragma once

// Debounces events by an integer id: each event restarts that id's
// single-shot timer, and timeOut(id) is emitted once the id has been quiet
// for the delay. Used from the one thread whose event loop runs its timers.

#include <QObject>
#include <QTimer>
#include <map>

class BaseAggregator : public QObject
{
    Q_OBJECT

public:
    explicit BaseAggregator(quint64 delay);

    void lauchTimer(int id);

signals:
    void timeOut(int id);

public slots:
    void timerEnded();

private:
    const quint64 delay_;
    std::map<int, QTimer*> timers_; // children of this object
};
