#pragma once

#include "model/aclentry.h"

#include <string>

// The platform-neutral face of the access-control edits.
class aclmethods
{
public:
    static bool add_acl_entry(const aclentry& entry, const std::string& path, bool exact, int index);
    static bool remove_acl_entry(const aclentry& entry, const std::string& path, bool exact, int index);
};
