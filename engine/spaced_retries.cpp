/*
 * Holds failed uploads in memory until their next try and works out how long that try is put off.
 * No timer runs here: the caller asks spaced and wait_ms, parks the event with wait and gets it
 * back through take or take_if.
 */
#include "engine/spaced_retries.h"

#include "MiscClasses/apiresponse_code.h"

#include <algorithm>

bool spaced_retries::spaced(int failure)
{
    return failure == ApiResponse::NoAnswer || failure == ApiResponse::ServerError;
}

int spaced_retries::wait_ms(int earlier)
{
    // Doubling stops at the cap, so a large count cannot overflow: 0 earlier tries give 1000, 4
    // give 16000, 5 reach 32000 and are cut to 30000.
    int wait = FIRST_WAIT_MS;
    for (int i = 0; i < earlier && wait < LAST_WAIT_MS; ++i)
        wait *= 2;
    return std::min(wait, LAST_WAIT_MS);
}

void spaced_retries::wait(const local_ptr& event)
{
    take_if(
        [&event](const local_ptr& waiting) { return waiting->getSourcePath() == event->getSourcePath(); });
    waiting_.push_back(event);
}

bool spaced_retries::take(const local_ptr& event)
{
    const auto found = std::find(waiting_.begin(), waiting_.end(), event);
    if (found == waiting_.end())
        return false;
    waiting_.erase(found);
    return true;
}

QList<spaced_retries::local_ptr> spaced_retries::take_if(const std::function<bool(const local_ptr&)>& which)
{
    QList<local_ptr> out;
    // The stable partition moves the selected events to the tail and keeps the order within both
    // groups.
    const auto kept = std::stable_partition(waiting_.begin(), waiting_.end(),
                                            [&which](const local_ptr& event) { return !which(event); });
    for (auto it = kept; it != waiting_.end(); ++it)
        out.append(*it);
    waiting_.erase(kept, waiting_.end());
    return out;
}

bool spaced_retries::waits_in_task(int task) const
{
    return std::any_of(waiting_.begin(), waiting_.end(),
                       [task](const local_ptr& event) { return event->getTaskId() == task; });
}
