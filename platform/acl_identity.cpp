/*
 * Turns a user or group name into a 16-byte identifier: the name is looked up in the system's
 * passwd or group database, and the numeric id found there goes behind a fixed 12-byte prefix.
 * Users and groups have different prefixes, so equal numbers still give different identifiers. The
 * output is written only on success.
 */
#include "platform/acl_identity.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

namespace platform {

const char* const everyone_group_name = "everyone";

namespace {

// Stores the id in the last four bytes, highest byte first: 1000 (0x3E8) ends in 00 00 03 E8.
acl_qualifier make_qualifier(const acl_qualifier& prefix, std::uint32_t id)
{
    acl_qualifier out = prefix;
    out[12] = static_cast<unsigned char>(id >> 24);
    out[13] = static_cast<unsigned char>(id >> 16);
    out[14] = static_cast<unsigned char>(id >> 8);
    out[15] = static_cast<unsigned char>(id);
    return out;
}

const acl_qualifier user_prefix = {0xFF, 0xFF, 0xEE, 0xEE, 0xDD, 0xDD, 0xCC, 0xCC, 0xBB, 0xBB, 0xAA, 0xAA};
const acl_qualifier group_prefix = {0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF};

// Runs a reentrant database look-up, growing its buffer while it is too small.
template <typename Entry, typename Lookup>
Entry* look_up(Entry& entry, std::vector<char>& buffer, Lookup lookup)
{
    // The entry's strings point into this buffer, so the caller owns it beside the entry.
    buffer.resize(16384);
    for (;;) {
        Entry* found = nullptr;
        const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer was too small: it doubles from 16 KiB up to 1 MiB, where a
        // further ERANGE counts as not found.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return error == 0 ? found : nullptr;
    }
}

} // namespace

bool user_qualifier(const std::string& name, acl_qualifier& out)
{
    if (name.empty())
        return false;
    std::vector<char> buffer;
    struct passwd entry = {};
    const struct passwd* found = look_up(entry, buffer, [&](passwd* e, char* b, std::size_t n, passwd** r) {
        return ::getpwnam_r(name.c_str(), e, b, n, r);
    });
    if (found == nullptr)
        return false;
    out = make_qualifier(user_prefix, static_cast<std::uint32_t>(found->pw_uid));
    return true;
}

bool group_qualifier(const std::string& name, acl_qualifier& out)
{
    // Tested before the database, so a system group of this name is not consulted.
    if (name == everyone_group_name) {
        out = make_qualifier(group_prefix, everyone_group_id);
        return true;
    }
    if (name.empty())
        return false;
    std::vector<char> buffer;
    struct group entry = {};
    const struct group* found = look_up(entry, buffer, [&](group* e, char* b, std::size_t n, group** r) {
        return ::getgrnam_r(name.c_str(), e, b, n, r);
    });
    if (found == nullptr)
        return false;
    out = make_qualifier(group_prefix, static_cast<std::uint32_t>(found->gr_gid));
    return true;
}

} // namespace platform
