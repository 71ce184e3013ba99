#pragma once

#include <QtGlobal>
#include <functional>

// What the executor asks of neighbours that can be installed at start-up.
// Each slot is empty until installed; an empty slot has a named default.
namespace executor_seams {

// The executor's clock, in milliseconds since the epoch. Default: the system
// clock.
using clock = std::function<qint64()>;
void installClock(clock now);
bool clockInstalled();
qint64 nowMs();

} // namespace executor_seams
