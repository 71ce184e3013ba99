/*
 * Passes both access-control edits on to macosacl with their arguments unchanged, and returns its
 * result as it is.
 */
#include "model/aclmethods.h"

#include "model/macosacl.h"

bool aclmethods::add_acl_entry(const aclentry& entry, const std::string& path, bool exact, int index)
{
    return macosacl::add_acl_entry(entry, path, exact, index);
}

bool aclmethods::remove_acl_entry(const aclentry& entry, const std::string& path, bool exact, int index)
{
    return macosacl::remove_acl_entry(entry, path, exact, index);
}
