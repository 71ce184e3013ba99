#pragma once

#include <QObject>
#include <functional>
#include <memory>

class EventWorker;

// How a process thread gets its executor. Default: the real executor of a
// process thread, `EventWorker(true, parent)`. Tests install a recording one.
namespace executor_factory {

using factory = std::function<std::unique_ptr<EventWorker>(QObject* parent)>;

// An empty factory puts the default back.
void install(factory make);
bool installed();
std::unique_ptr<EventWorker> make(QObject* parent);

} // namespace executor_factory
