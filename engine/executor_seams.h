#pragma once

#include <QtGlobal>
#include <functional>
#include <string>

// What the executor asks of neighbours that can be installed at start-up.
// Each slot is empty until installed; an empty slot has a named default.
namespace executor_seams {

// The executor's clock, in milliseconds since the epoch. Default: the system
// clock.
using clock = std::function<qint64()>;
void installClock(clock now);
bool clockInstalled();
qint64 nowMs();

// The user's warning that the platform forbade a folder move; the user
// interface groups the paths of one burst into one message. Default: one
// message per path, forwarded to the user interface as an error.
using move_refused_warning = std::function<void(const std::string& path)>;
void installMoveRefusedWarning(move_refused_warning warn);
bool moveRefusedWarningInstalled();
// Whether the warning installed is that function.
bool moveRefusedWarningIs(void (*warn)(const std::string& path));
void warnMoveRefused(const std::string& path);

} // namespace executor_seams
