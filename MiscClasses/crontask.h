#pragma once

// A periodic task run by the cron thread: a period, a number of runs left
// (0 = without limit) and the time of its next run.

#include <boost/date_time/posix_time/posix_time.hpp>

class crontask
{
public:
    crontask(const boost::posix_time::time_duration& period, int runs);
    virtual ~crontask() = default;
    virtual void exec() = 0;

    // Schedules the first run one period from now.
    void init();
    boost::posix_time::ptime next_execution() const { return next_run_; }
    // False when the task has no runs left; otherwise schedules the next run
    // one period after now.
    bool notify_executed();

    static bool task_sorter(const crontask* a, const crontask* b);

private:
    boost::posix_time::ptime next_run_{boost::posix_time::not_a_date_time};
    int remaining_runs_;
    boost::posix_time::time_duration period_;
};
