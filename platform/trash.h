#pragma once

#include <string>

namespace platform {

// Moves items to the user's Trash.
class trash_service
{
public:
    virtual ~trash_service() = default;
    virtual bool move_to_trash(const std::string& path) = 0;
};

// The freedesktop Trash under $XDG_DATA_HOME/Trash (QFile::moveToTrash).
class linux_trash : public trash_service
{
public:
    bool move_to_trash(const std::string& path) override;
};

} // namespace platform
