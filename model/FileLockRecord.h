#pragma once

#include <string>

// The platform lock carried by a file node.
struct FileLockRecord
{
    std::string owner_id;
    // Names longer than 28 characters are kept as their first 28 and "...".
    std::string owner;
    bool readable = false;
    bool writeable = false;
};
