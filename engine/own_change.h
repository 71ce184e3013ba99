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
// its echo only while the file still looks like that. A folder the client
// made or moved is known by its identity instead (its times and size change
// with its content): one the user made again in its place is another.
struct own_write
{
    std::string path; // as written (native form)
    bool present = false;
    bool folder = false;
    std::uintmax_t size = 0;
    std::int64_t modified = 0; // nanoseconds
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t born = 0; // nanoseconds; 0 where the file system keeps no birth time

    static own_write read(const std::string& path);
    bool stillOnDisk() const;

    // Whether anything (a link included) is at the path.
    static bool anything_at(const std::string& path);
    static bool folder_at(const std::string& path);
};
