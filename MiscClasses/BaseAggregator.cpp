/*
 * Timers are made on an id's first event and then reused; they share one slot, which finds the id
 * by searching the map for the sender.
 */
#include "MiscClasses/BaseAggregator.h"

BaseAggregator::BaseAggregator(quint64 delay) : QObject(nullptr), delay_(delay) {}

void BaseAggregator::lauchTimer(int id)
{
    // A reference, so the new timer lands in the map.
    QTimer*& timer = timers_[id];
    if (timer == nullptr) {
        timer = new QTimer(this); // owned by this object
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, &BaseAggregator::timerEnded);
    } else if (timer->isActive()) {
        timer->stop();
    }
    timer->start(static_cast<int>(delay_));
}

void BaseAggregator::timerEnded()
{
    QObject* const source = sender();
    for (const auto& entry : timers_) {
        if (entry.second == source) {
            emit timeOut(entry.first);
            return;
        }
    }
}
