#include "platform/xattr_acl_store.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace platform {

const char* const xattr_acl_store::acl_attribute = "user.brindlecove.acl";
const char* const xattr_acl_store::immutable_attribute = "user.brindlecove.immutable";
const char* const xattr_acl_store::mode_attribute = "user.brindlecove.mode";

namespace {

const char* const list_header = "brindlecove-acl 1";

// One attribute as read: absent, present with a value, or unreadable.
struct attribute
{
    bool ok = false;
    std::optional<std::string> value;
};

attribute read_attribute(const std::string& path, const char* name)
{
    attribute out;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::lgetxattr(path.c_str(), name, nullptr, 0);
        if (size < 0) {
            out.ok = errno == ENODATA;
            return out;
        }
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::lgetxattr(path.c_str(), name, value.data(), value.size());
        if (got < 0 && errno == ERANGE)
            continue; // grew in between
        if (got < 0) {
            out.ok = errno == ENODATA;
            return out;
        }
        value.resize(static_cast<std::size_t>(got));
        out.ok = true;
        out.value = std::move(value);
        return out;
    }
    return out;
}

bool write_attribute(const std::string& path, const char* name, const std::optional<std::string>& value)
{
    if (value)
        return ::lsetxattr(path.c_str(), name, value->data(), value->size(), 0) == 0;
    return ::lremovexattr(path.c_str(), name) == 0 || errno == ENODATA;
}

std::string encode(const std::vector<acl_ace>& entries)
{
    std::string out = std::string(list_header) + "\n";
    char hex[3];
    for (const acl_ace& entry : entries) {
        out += entry.tag == ACL_EXTENDED_ALLOW ? "allow " : "deny ";
        for (unsigned char byte : entry.qualifier) {
            std::snprintf(hex, sizeof hex, "%02x", byte);
            out += hex;
        }
        out += " " + std::to_string(entry.perms) + "\n";
    }
    return out;
}

bool decode(const std::string& text, std::vector<acl_ace>& entries)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != list_header)
        return false;
    std::vector<acl_ace> out;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string tag, qualifier;
        unsigned long long perms = 0;
        if (!(fields >> tag >> qualifier >> perms) || qualifier.size() != 32 || perms > 0xFFFFFFFFull)
            return false;
        acl_ace entry;
        if (tag == "allow")
            entry.tag = ACL_EXTENDED_ALLOW;
        else if (tag == "deny")
            entry.tag = ACL_EXTENDED_DENY;
        else
            return false;
        for (std::size_t i = 0; i < entry.qualifier.size(); ++i) {
            unsigned int byte = 0;
            if (std::sscanf(qualifier.c_str() + 2 * i, "%2x", &byte) != 1)
                return false;
            entry.qualifier[i] = static_cast<unsigned char>(byte);
        }
        entry.perms = static_cast<std::uint32_t>(perms);
        out.push_back(entry);
    }
    entries = std::move(out);
    return true;
}

bool parse_mode(const std::optional<std::string>& text, mode_t& mode)
{
    if (!text)
        return false;
    try {
        std::size_t used = 0;
        const unsigned long value = std::stoul(*text, &used, 8);
        if (used != text->size() || value > 07777)
            return false;
        mode = static_cast<mode_t>(value);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string mode_text(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned int>(mode & 07777));
    return text;
}

// The whole protection state of one item: its list, its flag and the mode
// kept while any protection holds.
struct item_state
{
    std::optional<std::string> list;
    std::optional<std::string> immutable;
    std::optional<std::string> kept_mode;
};

bool read_state(const std::string& path, item_state& state)
{
    const attribute list = read_attribute(path, xattr_acl_store::acl_attribute);
    const attribute immutable = read_attribute(path, xattr_acl_store::immutable_attribute);
    const attribute mode = read_attribute(path, xattr_acl_store::mode_attribute);
    if (!list.ok || !immutable.ok || !mode.ok)
        return false;
    state = {list.value, immutable.value, mode.value};
    return true;
}

bool write_state(const std::string& path, const item_state& state)
{
    return write_attribute(path, xattr_acl_store::mode_attribute, state.kept_mode) &&
           write_attribute(path, xattr_acl_store::acl_attribute, state.list) &&
           write_attribute(path, xattr_acl_store::immutable_attribute, state.immutable);
}

// Stores the new list and/or flag and sets the mode they call for; on any
// failure the attributes are put back as they were.
bool apply(const std::string& path, const std::vector<acl_ace>* entries, const bool* immutable)
{
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
        return false;
    item_state before;
    if (!read_state(path, before))
        return false;
    item_state after = before;
    std::vector<acl_ace> list;
    if (entries) {
        list = *entries;
        after.list = list.empty() ? std::nullopt : std::optional<std::string>(encode(list));
    } else if (before.list && !decode(*before.list, list)) {
        list.clear();
    }
    if (immutable)
        after.immutable = *immutable ? std::optional<std::string>("1") : std::nullopt;

    const mode_t current = st.st_mode & 07777;
    mode_t kept = current;
    const bool had_kept = parse_mode(before.kept_mode, kept);
    const mode_t denied = xattr_acl_store::denied_bits(list, after.immutable.has_value());
    mode_t target = current;
    if (denied != 0) {
        after.kept_mode = mode_text(kept);
        target = (current & ~0666) | (kept & 0666 & ~denied);
    } else {
        after.kept_mode.reset();
        if (had_kept)
            target = (current & ~0666) | (kept & 0666);
    }

    if (!write_state(path, after)) {
        write_state(path, before);
        return false;
    }
    if (target != current && ::chmod(path.c_str(), target) != 0) {
        write_state(path, before);
        return false;
    }
    return true;
}

} // namespace

mode_t xattr_acl_store::denied_bits(const std::vector<acl_ace>& entries, bool immutable)
{
    mode_t bits = immutable ? 0222 : 0;
    for (const acl_ace& entry : entries) {
        if (entry.tag != ACL_EXTENDED_DENY)
            continue;
        if (entry.perms & ACL_WRITE_DATA)
            bits |= 0222;
        if (entry.perms & ACL_READ_DATA)
            bits |= 0444;
    }
    return bits;
}

bool xattr_acl_store::read_acl(const std::string& path, std::vector<acl_ace>& entries)
{
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
        return false;
    const attribute list = read_attribute(path, acl_attribute);
    return list.ok && list.value && decode(*list.value, entries);
}

bool xattr_acl_store::write_acl(const std::string& path, const std::vector<acl_ace>& entries)
{
    return apply(path, &entries, nullptr);
}

bool xattr_acl_store::has_immutable_flag(const std::string& path, bool& is_set)
{
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode)) {
        is_set = false; // a link never takes the flag
        return true;
    }
    const attribute flag = read_attribute(path, immutable_attribute);
    if (!flag.ok)
        return false;
    is_set = flag.value.has_value();
    return true;
}

bool xattr_acl_store::set_immutable_flag(const std::string& path, bool on)
{
    return apply(path, nullptr, &on);
}

} // namespace platform
