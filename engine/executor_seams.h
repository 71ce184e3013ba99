#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>
#include <string>

class apifunctions;

// What the executor asks of neighbours installed at start-up. Each slot is
// empty until installed; an empty slot has a named default.
namespace executor_seams {

// The sync errors shown to the user that the local creation road records.
// Default (not installed): the error is only logged.
class error_recorder
{
public:
    virtual ~error_recorder() = default;
    virtual void insufficientRemoteRight(const std::string& path, int task) = 0;
    virtual void insufficientRemoteStorage(const std::string& path, long long parentId, qint64 size,
                                           int task) = 0;
    virtual void invalidCase(const std::string& path, const apifunctions& api, int task) = 0;
    virtual void invalidRemoteName(const std::string& path, int task) = 0;
};
void installErrorRecorder(std::shared_ptr<error_recorder> recorder);
bool errorRecorderInstalled();
std::shared_ptr<error_recorder> errorRecorder();

// The executor's clock, in milliseconds since the epoch. Default: the system
// clock.
using clock = std::function<qint64()>;
void installClock(clock now);
bool clockInstalled();
qint64 nowMs();

} // namespace executor_seams
