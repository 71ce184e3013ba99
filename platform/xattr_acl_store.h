#pragma once

#include "platform/acl_store.h"

#include <sys/types.h>

namespace platform {

// Access-control lists and the immutable flag kept in user extended
// attributes. Linux has neither, so both are enforced with the mode bits: a
// denied write (or the immutable flag) clears the item's w bits and a denied
// read its r bits; the mode the item had before is kept in a third attribute
// and its bits come back when the last protection goes. Protection is
// advisory: root, and the item's owner through chmod, can still write.
class xattr_acl_store : public acl_store
{
public:
    static const char* const acl_attribute;       // the entries
    static const char* const immutable_attribute; // present while the flag is set
    static const char* const mode_attribute;      // the mode before the first protection

    bool read_acl(const std::string& path, std::vector<acl_ace>& entries) override;
    bool write_acl(const std::string& path, const std::vector<acl_ace>& entries) override;
    bool has_immutable_flag(const std::string& path, bool& is_set) override;
    bool set_immutable_flag(const std::string& path, bool on) override;

    // The mode bits that a list and the flag take away.
    static mode_t denied_bits(const std::vector<acl_ace>& entries, bool immutable);
};

} // namespace platform
