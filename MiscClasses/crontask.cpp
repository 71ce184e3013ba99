/*
 * Keeps one task's timetable from the local wall clock; a run count of 0 or less never counts
 * down, so such a task repeats without limit.
 */
#include "MiscClasses/crontask.h"

namespace {
boost::posix_time::ptime now()
{
    return boost::posix_time::microsec_clock::local_time();
}
} // namespace

crontask::crontask(const boost::posix_time::time_duration& period, int runs)
    : remaining_runs_(runs), period_(period)
{
}

void crontask::init()
{
    next_run_ = now() + period_;
}

bool crontask::notify_executed()
{
    if (remaining_runs_ > 0) {
        --remaining_runs_;
        // next_run_ stays unchanged on the last run.
        if (remaining_runs_ == 0)
            return false;
    }
    next_run_ = now() + period_;
    return true;
}

bool crontask::task_sorter(const crontask* a, const crontask* b)
{
    return a->next_execution() < b->next_execution();
}
