#pragma once

#include "engine/LocalEventEntity.h"
#include "model/RemoteEventEntity.h"

#include <QSharedPointer>
#include <functional>

// What the executor asks of neighbours that are installed at start-up. Each
// slot is empty until installed; an empty slot is a named, safe default.
namespace executor_seams {

// Whether a remote event is filtered out before any handler runs. Default:
// nothing is filtered.
using remote_filter = std::function<bool(const QSharedPointer<RemoteEventEntity>&)>;
void installRemoteFilter(remote_filter filter);
bool remoteFilterInstalled();
bool isRemoteEventFiltered(const QSharedPointer<RemoteEventEntity>& event);

} // namespace executor_seams
