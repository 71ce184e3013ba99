#pragma once

#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace platform {

// Private folders (see ensure_private_directory) checked in full once and
// then confirmed by one lstat per use: the same folder (device and inode),
// still a directory of this user with mode 0700. Anything else in its place
// (nothing, a link, another folder, a looser mode) is for a full check again.
class private_folder_memo
{
public:
    // True when `path` still is the folder remembered for it.
    bool holds(const std::string& path) const;
    // Remembers the folder at `path` as it stands, when it is private and
    // ours; called after a full check passed.
    void remember(const std::string& path);
    void forget(const std::string& path);

private:
    struct identity
    {
        dev_t device = 0;
        ino_t inode = 0;
    };

    mutable std::mutex mutex_;
    std::map<std::string, identity> folders_;
    uid_t owner_ = static_cast<uid_t>(-1);
};

} // namespace platform
