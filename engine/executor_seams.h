#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>
#include <string>

class error_manager;
class serverconfig;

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

// The platform's public configuration the start-up read. Default: none, as
// before the start-up read it.
using server_config_source = std::function<std::shared_ptr<const serverconfig>()>;
void installServerConfig(server_config_source source);
bool serverConfigInstalled();
std::shared_ptr<const serverconfig> serverConfig();

// The registry of the sync errors shown to the user. Default: the process's
// registry.
using error_registry_source = std::function<error_manager*()>;
void installErrorRegistry(error_registry_source source);
bool errorRegistryInstalled();
error_manager* errorRegistry();

} // namespace executor_seams
