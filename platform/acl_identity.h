#pragma once

#include "platform/acl_store.h"

#include <cstdint>
#include <string>

namespace platform {

// The group "everyone" of macOS has no Debian counterpart: it is given this
// fixed id, outside the range of real groups, so entries for it can be made.
constexpr std::uint32_t everyone_group_id = 0xFFFFFFFEu;
extern const char* const everyone_group_name;

// The identifier of a user or group of the system's database (built like the
// macOS ones from the numeric id); false when the name is unknown.
bool user_qualifier(const std::string& name, acl_qualifier& out);
bool group_qualifier(const std::string& name, acl_qualifier& out);

} // namespace platform
