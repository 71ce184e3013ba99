#pragma once

#include "platform/fs_event_stream.h"

#include <string>

// What a download's last step found while placing the file, handed to what
// records the file next on the same thread, so that neither looks again:
// the task's base the file's folder was just found inside (links refused),
// and one look at the file right after it was moved there.
struct placed_file
{
    std::string base;         // empty: nothing was placed
    std::string path;         // the file placed
    platform::path_look look; // at path, links not followed, just after the move

    // The look shows the plain file the move left.
    bool plain_file() const;
};
