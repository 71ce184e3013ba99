/*
 * Looks up the process's effective user and its groups. A group name is first resolved to its
 * number, which is then compared with the effective group and after that with the supplementary
 * ones.
 */
#include "platform/groupmembership.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace platform {

namespace {

bool lookup_group(const std::string& name, gid_t& gid)
{
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    // An unknown name is no error: the call returns 0 and leaves found null, so both must be
    // tested.
    if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return false;
    gid = found->gr_gid;
    return true;
}

} // namespace

std::string current_user_name()
{
    // pw_name points into this buffer, so the name is copied into the returned string before the
    // buffer goes.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::string();
    return found->pw_name;
}

bool current_user_in_group(const std::string& name)
{
    gid_t wanted = 0;
    if (name.empty() || !lookup_group(name, wanted))
        return false;
    // The list from getgroups may leave out the effective group, so it is compared on its own.
    if (getegid() == wanted)
        return true;
    // A size of 0 only asks for the count.
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int filled = getgroups(count, groups.data());
    // A failed second call gives -1, and the loop then runs zero times.
    for (int i = 0; i < filled; ++i)
        if (groups[static_cast<size_t>(i)] == wanted)
            return true;
    return false;
}

} // namespace platform
