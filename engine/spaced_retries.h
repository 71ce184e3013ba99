#pragma once

// Uploads the platform failed (5xx) or left unanswered (no answer, a cut
// connection). Tried again at once, each try meets the same failure and the
// attempts are spent within a second; they wait here instead, 1 s doubling
// up to 30 s, before going back to the local queue. Failures about the file
// or its name (refused, clashing) come back at once, as before.

#include "engine/LocalEventEntity.h"

#include <QList>
#include <QSharedPointer>
#include <cstddef>
#include <functional>
#include <vector>

class spaced_retries
{
public:
    using local_ptr = QSharedPointer<LocalEventEntity>;

    static constexpr int FIRST_WAIT_MS = 1000;
    static constexpr int LAST_WAIT_MS = 30000;

    // Whether an upload that failed with `failure` (an ApiResponse) waits
    // before its next try: the platform failed or did not answer.
    static bool spaced(int failure);
    // The wait before the next try after `earlier` spaced tries of the event.
    static int wait_ms(int earlier);

    // The event waits; one waiting at the same path is replaced.
    void wait(const local_ptr& event);
    // Takes that event out; false when it no longer waits.
    bool take(const local_ptr& event);
    // Takes out the events the predicate names, in the order they came.
    QList<local_ptr> take_if(const std::function<bool(const local_ptr&)>& which);
    bool waits_in_task(int task) const;
    std::size_t size() const { return waiting_.size(); }

private:
    std::vector<local_ptr> waiting_;
};
