#pragma once

#include "engine/LocalEventEntity.h"
#include "model/RemoteEventEntity.h"

#include <string>

// The log lines of a download and of an upload, shared by the pool worker and
// the synchronous transfer manager.
namespace transfer_log_line {

inline std::string download(const RemoteEventEntity& event, const std::string& message,
                            const std::string& name)
{
    return "[NEvt] fname=\"" + name + "\" objid=" + std::to_string(event.getTargetId()) +
           " taid=" + std::to_string(event.getTaskId()) + " evid=" + std::to_string(event.getEventId()) +
           " " + message + " (parentid=" + std::to_string(event.getParentId()) + ").";
}

inline std::string upload(const LocalEventEntity& event, const std::string& message)
{
    return "[NEvt] fpath=\"" + event.getSourcePath() + "\" taid=" + std::to_string(event.getTaskId()) +
           " evid=" + std::to_string(event.getEventId()) + " " + message +
           " (parentid=" + std::to_string(event.getParentId()) + ").";
}

} // namespace transfer_log_line
