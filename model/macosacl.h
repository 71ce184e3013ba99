#pragma once

#include "model/aclentry.h"
#include "platform/acl_store.h"

#include <string>
#include <vector>

// Reads and edits the extended access-control list of one item: each call
// reads the whole list, edits its copy and writes it back. No lock is taken;
// callers keep two edits of one item apart. Nothing is logged or thrown.
class macosacl
{
public:
    using acl_perm_t = platform::acl_perm_t;
    using acl_t = std::vector<platform::acl_ace>;

    // Index values besides positions from 0.
    static constexpr int first_index = -1;
    static constexpr int last_index = -2;
    static constexpr int owner_index = -3; // every entry of the owner and kind

    static bool add_acl_entry(const aclentry& entry, const std::string& path, bool exact, int index);
    static bool remove_acl_entry(const aclentry& entry, const std::string& path, bool exact, int index);
    // False only when the item carries the folder write-protection entry exactly.
    static bool has_writing_rights(const std::string& path);

    static std::vector<acl_perm_t> acerights_to_acl_perm_t(unsigned int rights);
    static std::vector<acl_perm_t> get_all_perms();
    static std::vector<acl_perm_t> remaining_perms(const std::vector<acl_perm_t>& perms);
    static int aceindex_to_real_index(int index);

    static bool aclentry_owner_to_uuid_t(const aclentry& entry, platform::acl_qualifier& out);
    static bool username_to_uuid(const std::string& name, platform::acl_qualifier& out);
    static bool groupname_to_uuid(const std::string& name, platform::acl_qualifier& out);

private:
    // Positions, in list order, of the allow and deny entries (of the
    // entry's owner and kind when one is given).
    static std::vector<std::size_t> get_aces(const acl_t& acl, const aclentry* entry);
    static bool acl_exact_match(const platform::acl_ace& ace, const aclentry& entry);
    static bool has_perms(const acl_t& acl, const std::vector<std::size_t>& aces,
                          const std::vector<acl_perm_t>& perms);
    static bool remove_perms(acl_t& acl, const std::vector<std::size_t>& aces,
                             const std::vector<acl_perm_t>& perms);
    static bool remove_empty_entries(acl_t& acl, const aclentry& entry);
    static bool is_empty_permset(std::uint32_t permset);
    static bool is_valid_index(int index);
    static int entry_tag(const aclentry& entry);
};
