/*
 * Adds, removes and looks up single entries in the access control list of a path. Each change
 * reads the list from the platform's store, edits it in memory and writes it back whole. An
 * aclentry is translated on the way: its owner into a qualifier, its deny flag into a tag, its
 * rights into permission bits. The index chooses between two ways of working: owner_index searches
 * the entries with the same owner and tag, other values address one position.
 */
#include "model/macosacl.h"

#include "platform/acl_identity.h"
#include "platform/services.h"

#include <algorithm>

using platform::acl_ace;

namespace {

std::shared_ptr<platform::acl_store> store()
{
    return platform::services().acl();
}

std::uint32_t to_permset(const std::vector<platform::acl_perm_t>& perms)
{
    std::uint32_t set = 0;
    for (const auto perm : perms)
        set |= perm;
    return set;
}

} // namespace

// Translates these five rights only; another bit in rights is dropped without notice. A value with
// none of them gives an empty list, which has_perms() answers with false.
std::vector<macosacl::acl_perm_t> macosacl::acerights_to_acl_perm_t(unsigned int rights)
{
    std::vector<acl_perm_t> perms;
    if (rights & aclentry::read_data)
        perms.push_back(platform::ACL_READ_DATA);
    if (rights & aclentry::write_data)
        perms.push_back(platform::ACL_WRITE_DATA);
    if (rights & aclentry::delete_item)
        perms.push_back(platform::ACL_DELETE);
    if (rights & aclentry::delete_child)
        perms.push_back(platform::ACL_DELETE_CHILD);
    if (rights & aclentry::append_data)
        perms.push_back(platform::ACL_APPEND_DATA);
    return perms;
}

// On macOS some file and folder permissions share one bit, such as reading data and listing a
// directory. Sorting brings equal values together, as std::unique only removes neighbours, so each
// bit is returned once.
std::vector<macosacl::acl_perm_t> macosacl::get_all_perms()
{
    using namespace platform;
    std::vector<acl_perm_t> perms = {ACL_READ_DATA,
                                     ACL_LIST_DIRECTORY,
                                     ACL_WRITE_DATA,
                                     ACL_ADD_FILE,
                                     ACL_EXECUTE,
                                     ACL_SEARCH,
                                     ACL_DELETE,
                                     ACL_APPEND_DATA,
                                     ACL_ADD_SUBDIRECTORY,
                                     ACL_DELETE_CHILD,
                                     ACL_READ_ATTRIBUTES,
                                     ACL_WRITE_ATTRIBUTES,
                                     ACL_READ_EXTATTRIBUTES,
                                     ACL_WRITE_EXTATTRIBUTES,
                                     ACL_READ_SECURITY,
                                     ACL_WRITE_SECURITY,
                                     ACL_CHANGE_OWNER};
    std::sort(perms.begin(), perms.end());
    perms.erase(std::unique(perms.begin(), perms.end()), perms.end());
    return perms;
}

// The complement within get_all_perms(); acl_exact_match() uses it to find permissions an entry
// holds in excess.
std::vector<macosacl::acl_perm_t> macosacl::remaining_perms(const std::vector<acl_perm_t>& perms)
{
    std::vector<acl_perm_t> rest;
    for (const auto perm : get_all_perms())
        if (std::find(perms.begin(), perms.end(), perm) == perms.end())
            rest.push_back(perm);
    return rest;
}

// Only first_index is mapped. last_index passes through, and callers must test for it before using
// the result as a position.
int macosacl::aceindex_to_real_index(int index)
{
    return index == first_index ? 0 : index;
}

bool macosacl::is_valid_index(int index)
{
    return index >= owner_index;
}

int macosacl::entry_tag(const aclentry& entry)
{
    return entry.deny != 0 ? platform::ACL_EXTENDED_DENY : platform::ACL_EXTENDED_ALLOW;
}

bool macosacl::username_to_uuid(const std::string& name, platform::acl_qualifier& out)
{
    return platform::user_qualifier(name, out);
}

bool macosacl::groupname_to_uuid(const std::string& name, platform::acl_qualifier& out)
{
    return platform::group_qualifier(name, out);
}

// Kind 0 is looked up as a user, any other value as a group. On false, out must not be relied
// upon.
bool macosacl::aclentry_owner_to_uuid_t(const aclentry& entry, platform::acl_qualifier& out)
{
    return entry.owner_kind == 0 ? username_to_uuid(entry.owner, out) : groupname_to_uuid(entry.owner, out);
}

// Returns positions in ascending order, valid only until the list is changed. Without an entry it
// takes every allow and deny entry; with one, only those of the same tag and owner, whatever their
// rights. An owner that cannot be resolved also gives an empty result, so callers cannot tell it
// from no match.
std::vector<std::size_t> macosacl::get_aces(const acl_t& acl, const aclentry* entry)
{
    std::vector<std::size_t> found;
    platform::acl_qualifier owner{};
    if (entry != nullptr && !aclentry_owner_to_uuid_t(*entry, owner))
        return found;
    for (std::size_t i = 0; i < acl.size(); ++i) {
        const acl_ace& ace = acl[i];
        if (ace.tag != platform::ACL_EXTENDED_ALLOW && ace.tag != platform::ACL_EXTENDED_DENY)
            continue;
        if (entry != nullptr && (ace.tag != entry_tag(*entry) || ace.qualifier != owner))
            continue;
        found.push_back(i);
    }
    return found;
}

// Tag and owner must agree, each wanted permission must be present and no other known one may be.
// An entry holding read and delete therefore does not match a request for read alone. Bits outside
// get_all_perms() are not considered.
bool macosacl::acl_exact_match(const acl_ace& ace, const aclentry& entry)
{
    platform::acl_qualifier owner{};
    if (ace.tag != entry_tag(entry) || !aclentry_owner_to_uuid_t(entry, owner) || ace.qualifier != owner)
        return false;
    const auto wanted = acerights_to_acl_perm_t(entry.rights);
    for (const auto perm : wanted)
        if ((ace.perms & perm) == 0)
            return false;
    for (const auto perm : remaining_perms(wanted))
        if ((ace.perms & perm) != 0)
            return false;
    return true;
}

// The permissions may be spread over several entries: read in one and delete in another together
// satisfy a request for both. Each entry strikes what it holds off the missing list.
bool macosacl::has_perms(const acl_t& acl, const std::vector<std::size_t>& aces,
                         const std::vector<acl_perm_t>& perms)
{
    if (aces.empty() || perms.empty())
        return false;
    std::vector<acl_perm_t> missing = perms;
    for (const std::size_t position : aces) {
        const std::uint32_t held = acl[position].perms;
        missing.erase(std::remove_if(missing.begin(), missing.end(),
                                     [held](acl_perm_t perm) { return (held & perm) != 0; }),
                      missing.end());
        if (missing.empty())
            return true;
    }
    return false;
}

// Clears the permissions from each given entry and tells whether a bit really changed. Entries
// left without permissions stay in the list, so the positions remain valid.
bool macosacl::remove_perms(acl_t& acl, const std::vector<std::size_t>& aces,
                            const std::vector<acl_perm_t>& perms)
{
    bool removed = false;
    for (const std::size_t position : aces) {
        for (const auto perm : perms) {
            if (acl[position].perms & perm) {
                acl[position].perms &= ~perm;
                removed = true;
            }
        }
    }
    return removed;
}

// Unknown bits do not count: an entry holding nothing else is considered empty.
bool macosacl::is_empty_permset(std::uint32_t permset)
{
    return (permset & to_permset(get_all_perms())) == 0;
}

bool macosacl::remove_empty_entries(acl_t& acl, const aclentry& entry)
{
    bool removed = false;
    // Erasing shifts the positions behind it, so they are searched afresh after each removal. Each
    // pass removes one entry, and the loop ends when none of this owner and tag is empty.
    for (;;) {
        const auto aces = get_aces(acl, &entry);
        const auto empty = std::find_if(aces.begin(), aces.end(), [&acl](std::size_t position) {
            return is_empty_permset(acl[position].perms);
        });
        if (empty == aces.end())
            return removed;
        acl.erase(acl.begin() + static_cast<std::ptrdiff_t>(*empty));
        removed = true;
    }
}

// Returns true without writing when the entry is already there. Otherwise it either merges into an
// existing entry or builds a new one, and the result is that of the write.
bool macosacl::add_acl_entry(const aclentry& entry, const std::string& path, bool exact, int index)
{
    if (!is_valid_index(index))
        return false;
    const auto backend = store();
    acl_t acl;
    const bool had_list = backend->read_acl(path, acl);
    // A list that cannot be read is treated as empty, so the new entry becomes its first.
    if (!had_list)
        acl.clear();
    const auto wanted = acerights_to_acl_perm_t(entry.rights);
    const int real = aceindex_to_real_index(index);

    if (had_list && index == owner_index) {
        const auto aces = get_aces(acl, &entry);
        if (!aces.empty()) {
            // In exact mode an entry of the same owner with other rights is left alone, and a new
            // entry is appended below. Otherwise the rights are merged: if two entries hold read
            // and write, and read and delete are wanted, only delete is added to the first.
            if (exact) {
                for (const std::size_t position : aces)
                    if (acl_exact_match(acl[position], entry))
                        return true;
            } else {
                if (has_perms(acl, aces, wanted))
                    return true;
                // Merge what none of them holds into the first of them.
                for (const auto perm : wanted)
                    if (!has_perms(acl, aces, {perm}))
                        acl[aces.front()].perms |= perm;
                return backend->write_acl(path, acl);
            }
        }
    } else if (had_list && !acl.empty()) {
        // The list is not empty here, so size() - 1 cannot wrap around. A position past the end is
        // not an answer yet; the insertion below decides on it.
        const std::size_t position = real == last_index ? acl.size() - 1 : static_cast<std::size_t>(real);
        if (position < acl.size() && acl_exact_match(acl[position], entry))
            return true;
    }

    acl_ace ace;
    ace.tag = entry_tag(entry);
    // An unknown owner ends the call before anything is written.
    if (!aclentry_owner_to_uuid_t(entry, ace.qualifier))
        return false;
    ace.perms = to_permset(wanted);
    if (index == owner_index || real == last_index) {
        acl.push_back(ace);
    } else {
        // A position equal to the size is allowed and appends: with two entries, 2 is accepted and
        // 3 refused.
        if (static_cast<std::size_t>(real) > acl.size())
            return false;
        acl.insert(acl.begin() + real, ace);
    }
    return backend->write_acl(path, acl);
}

// Returns false when there is nothing to remove, and then the list is not written. Unlike adding,
// an unreadable list is a failure here.
bool macosacl::remove_acl_entry(const aclentry& entry, const std::string& path, bool exact, int index)
{
    if (!is_valid_index(index))
        return false;
    const auto backend = store();
    acl_t acl;
    if (!backend->read_acl(path, acl))
        return false;

    if (index == owner_index) {
        const auto aces = get_aces(acl, &entry);
        if (aces.empty())
            return false;
        if (exact) {
            const auto match = std::find_if(aces.begin(), aces.end(), [&](std::size_t position) {
                return acl_exact_match(acl[position], entry);
            });
            if (match == aces.end())
                return false;
            acl.erase(acl.begin() + static_cast<std::ptrdiff_t>(*match));
        } else {
            // Takes the rights from all entries of this owner and tag, not only from the first,
            // and then drops those left empty. Rights that were not asked for stay.
            if (!remove_perms(acl, aces, acerights_to_acl_perm_t(entry.rights)))
                return false;
            remove_empty_entries(acl, entry);
        }
    } else {
        const int real = aceindex_to_real_index(index);
        // Must precede the size() - 1 below, which would wrap around on an empty list.
        if (acl.empty())
            return false;
        const std::size_t position = real == last_index ? acl.size() - 1 : static_cast<std::size_t>(real);
        // The entry at the position must match exactly, whatever the exact argument says, so that
        // a list whose order has changed does not lose a different entry.
        if (position >= acl.size() || !acl_exact_match(acl[position], entry))
            return false;
        acl.erase(acl.begin() + static_cast<std::ptrdiff_t>(position));
    }
    return backend->write_acl(path, acl);
}

// Looks for one thing only, the client's own folder protection entry in its exact form. Other deny
// entries and the file mode are not considered, and a path whose list cannot be read counts as
// writable.
bool macosacl::has_writing_rights(const std::string& path)
{
    acl_t acl;
    if (!store()->read_acl(path, acl))
        return true;
    const aclentry protection = aclentry::folder_write_protection();
    for (const std::size_t position : get_aces(acl, &protection))
        if (acl_exact_match(acl[position], protection))
            return false;
    return true;
}
