#pragma once

#include "MiscClasses/serviceslot.h"

#include <QObject>
#include <memory>

class EventWorker;

// How a process thread gets its executor. Default: the real executor of a
// process thread, `EventWorker(true, parent)`. Tests install a recording one.
namespace executor_factory {

class executor_maker
{
public:
    virtual ~executor_maker() = default;
    virtual std::unique_ptr<EventWorker> make(QObject* parent) = 0;
};

// Empty: the default.
serviceslot<executor_maker>& executor_maker_slot();
std::unique_ptr<EventWorker> make(QObject* parent);

} // namespace executor_factory
