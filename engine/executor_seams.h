#pragma once

#include "MiscClasses/serviceslot.h"

#include <QtGlobal>
#include <memory>
#include <string>

class engine_clock;
class error_manager;
class serverconfig;

// What the executor asks of neighbours that can be installed at start-up.
// Each slot is empty until installed; an empty slot has a named default.
namespace executor_seams {

// The executor's clock. Default: the system clock.
serviceslot<engine_clock>& clock_slot();
// Milliseconds since the epoch on the installed clock.
qint64 nowMs();

// The user's warning that the platform forbade a folder move; the user
// interface groups the paths of one burst into one message.
class move_refused_warning
{
public:
    virtual ~move_refused_warning() = default;
    virtual void warn(const std::string& path) = 0;
};
// Default: one message per path, forwarded to the user interface as an error.
serviceslot<move_refused_warning>& move_refused_warning_slot();
void warnMoveRefused(const std::string& path);

// The platform's public configuration the start-up read.
class server_config_source
{
public:
    virtual ~server_config_source() = default;
    virtual std::shared_ptr<const serverconfig> config() const = 0;
};
// Default: none, as before the start-up read it.
serviceslot<server_config_source>& server_config_source_slot();
std::shared_ptr<const serverconfig> serverConfig();

// The registry of the sync errors shown to the user.
class error_registry_source
{
public:
    virtual ~error_registry_source() = default;
    virtual error_manager* registry() const = 0;
};
// Default: the process's registry.
serviceslot<error_registry_source>& error_registry_source_slot();
error_manager* errorRegistry();

} // namespace executor_seams
