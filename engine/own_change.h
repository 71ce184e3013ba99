#pragma once

#include "engine/LocalEventEntity.h"

#include <string>

class EventManager;

// Announces (add) or withdraws a change the client is about to make on disk
// itself, so that the watcher's report of it is dropped.
void announceOwnChange(EventManager* manager, int task, const std::string& path,
                       LocalEventEntity::EventType type, bool add);
