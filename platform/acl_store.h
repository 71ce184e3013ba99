#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The permission values of an access-control entry (the macOS values, which
// the program writes and compares).
using acl_perm_t = std::uint32_t;
constexpr acl_perm_t ACL_READ_DATA = 1u << 1;
constexpr acl_perm_t ACL_LIST_DIRECTORY = ACL_READ_DATA;
constexpr acl_perm_t ACL_WRITE_DATA = 1u << 2;
constexpr acl_perm_t ACL_ADD_FILE = ACL_WRITE_DATA;
constexpr acl_perm_t ACL_EXECUTE = 1u << 3;
constexpr acl_perm_t ACL_SEARCH = ACL_EXECUTE;
constexpr acl_perm_t ACL_DELETE = 1u << 4;
constexpr acl_perm_t ACL_APPEND_DATA = 1u << 5;
constexpr acl_perm_t ACL_ADD_SUBDIRECTORY = ACL_APPEND_DATA;
constexpr acl_perm_t ACL_DELETE_CHILD = 1u << 6;
constexpr acl_perm_t ACL_READ_ATTRIBUTES = 1u << 7;
constexpr acl_perm_t ACL_WRITE_ATTRIBUTES = 1u << 8;
constexpr acl_perm_t ACL_READ_EXTATTRIBUTES = 1u << 9;
constexpr acl_perm_t ACL_WRITE_EXTATTRIBUTES = 1u << 10;
constexpr acl_perm_t ACL_READ_SECURITY = 1u << 11;
constexpr acl_perm_t ACL_WRITE_SECURITY = 1u << 12;
constexpr acl_perm_t ACL_CHANGE_OWNER = 1u << 13;
constexpr acl_perm_t ACL_SYNCHRONIZE = 1u << 20;

// Entry tags.
constexpr int ACL_EXTENDED_ALLOW = 1;
constexpr int ACL_EXTENDED_DENY = 2;

// The 16-byte identifier of a user or group.
using acl_qualifier = std::array<unsigned char, 16>;

struct acl_ace
{
    int tag = ACL_EXTENDED_DENY;
    acl_qualifier qualifier{};
    std::uint32_t perms = 0; // a set of acl_perm_t bits

    bool operator==(const acl_ace& other) const
    {
        return tag == other.tag && qualifier == other.qualifier && perms == other.perms;
    }
};

// The extended access-control list and the immutable flag of items on disk.
// Links are never followed: an item that is a link has no list and takes no
// change.
class acl_store
{
public:
    virtual ~acl_store() = default;
    // False when the item has no list, does not exist, or its volume keeps
    // no lists at all.
    virtual bool read_acl(const std::string& path, std::vector<acl_ace>& entries) = 0;
    // Replaces the whole list (an empty one removes it); false, with nothing
    // changed, when the item cannot carry one.
    virtual bool write_acl(const std::string& path, const std::vector<acl_ace>& entries) = 0;
    // False, `is_set` untouched, when the item's attributes cannot be read.
    virtual bool has_immutable_flag(const std::string& path, bool& is_set) = 0;
    virtual bool set_immutable_flag(const std::string& path, bool on) = 0;
};

} // namespace platform
