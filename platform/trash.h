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

// The freedesktop home Trash, $XDG_DATA_HOME/Trash with its "files" and
// "info" folders (made 0700 when missing). An item that cannot go there (a
// relative path, another file system, a Trash that is not a folder of this
// user) is left where it is and the move answers false.
class linux_trash : public trash_service
{
public:
    bool move_to_trash(const std::string& path) override;
};

// The ".trashinfo" text of an item deleted at `when` (local time,
// "YYYY-MM-DDThh:mm:ss"): its absolute path percent-encoded.
std::string trash_info_text(const std::string& path, const std::string& when);

} // namespace platform
