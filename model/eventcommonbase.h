#pragma once

#include "MiscClasses/genericcontainer.h"
#include "MiscClasses/lazycontainer.h"

#include <string>

// Root of every presync event, raw or typed: the task it belongs to, a
// property bag made on first use and a deadline before which the queues do
// not hand the event out. Events live on the heap and are never copied.
class eventcommonbase
{
public:
    eventcommonbase() = default;
    eventcommonbase(const eventcommonbase&) = delete;
    eventcommonbase& operator=(const eventcommonbase&) = delete;
    virtual ~eventcommonbase() = default;

    virtual int get_task_id() = 0;

    // Never null; two threads asking at once get the same bag.
    genericcontainer<std::string>* get_infos();
    // 0 stands for 60 seconds; replaces an earlier deadline.
    void set_wait_time(unsigned int seconds);
    // True once the deadline has passed (the deadline is then forgotten) or
    // when none was ever set.
    bool wait_time_exceeded();
    bool has_infos() const { return infos.is_initialised(); }

    static const char* const WAIT_END_DATE_KEY;

private:
    lazycontainer<genericcontainer<std::string>> infos;
};

// A raw event: a local change or one event of the platform's event list.
class raweventbase : public eventcommonbase
{
public:
    virtual int get_type() = 0;
};
