#pragma once

#include "engine/LocalEventEntity.h"

#include <cstdint>
#include <string>

class EventManager;

// Announces (add) or withdraws a change the client is about to make on disk
// itself, so that the watcher's report of it is dropped.
void announceOwnChange(EventManager* manager, int task, const std::string& path,
                       LocalEventEntity::EventType type, bool add);

// What the client's own write left on disk: a watcher event for the file is
// its echo only while the file still looks like that.
struct own_write
{
    std::string path; // as written (native form)
    bool present = false;
    std::uintmax_t size = 0;
    std::int64_t modified = 0; // nanoseconds

    static own_write read(const std::string& path);
    bool stillOnDisk() const;
};
