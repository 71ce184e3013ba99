#pragma once

#include "engine/LocalEventEntity.h"
#include "platform/fs_event_stream.h"

#include <cstdint>
#include <string>

class EventManager;

// Announces (add) or withdraws a change the client is about to make on disk
// itself, so that the watcher's report of it is dropped.
void announceOwnChange(EventManager* manager, int task, const std::string& path,
                       LocalEventEntity::EventType type, bool add);

// What the client's own write left on disk: a watcher event for the file is
// its echo only while the file still looks like that (the same file, the
// same size and time: another put in its place is the user's). A folder the
// client made or moved is known by its identity alone (its times and size
// change with its content): one the user made again in its place is another.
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
    // From a look taken at the path just after the write (links not
    // followed): a plain file is known from it, anything else is read.
    static own_write seen(const std::string& path, const platform::path_look& look);
    bool stillOnDisk() const;

    // The check answers from the watcher's look at the path, when one
    // stands on this thread for it and shows a plain file or nothing.
    bool stillOnDisk(const std::string& watched, const platform::path_look& look) const;

    // Whether anything (a link included) is at the path.
    static bool anything_at(const std::string& path);
    static bool folder_at(const std::string& path);
};

// What the watcher saw at the path of the event it hands to the coordinator,
// just after it read the event's last record: while it stands, a check of
// the client's own write at that path on this thread answers from it instead
// of looking at the disk again. A change made after the look comes as an
// event of its own.
class watched_look
{
public:
    watched_look(const std::string& path, const platform::path_look& look);
    ~watched_look();
    watched_look(const watched_look&) = delete;
    watched_look& operator=(const watched_look&) = delete;

private:
    const watched_look* outer_;
    friend struct own_write;
    const std::string& path_;
    const platform::path_look& look_;
};
