/*
 * Keeps an access list, an immutable flag and a saved mode in three attributes of an item, and
 * turns denials into cleared permission bits. Both setters go through apply, which opens the item
 * once, reads its state, works out the new attributes and mode, stores the attributes and then
 * changes the mode. The readers answer from the attributes alone, not from the mode bits. The
 * saved mode is the base of each new calculation, so a second denial still starts from the bits
 * held before the first.
 */
#include "platform/xattr_acl_store.h"

#include "platform/fd_guard.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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

// One item opened without following a link at its end. Its attributes and
// its mode are reached through the descriptor's /proc entry, so the check
// and every change act on the same inode, whatever replaces the name.
class opened_item
{
public:
    // A link is opened as itself, so callers have to ask is_link before acting on the item. Calls
    // such as fchmod and fsetxattr refuse an O_PATH descriptor, hence the /proc name.
    explicit opened_item(const std::string& path)
        : fd_(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)),
          handle_("/proc/self/fd/" + std::to_string(fd_.get()))
    {
        ok_ = fd_.get() >= 0 && ::fstat(fd_.get(), &st_) == 0;
    }
    bool ok() const { return ok_; }
    bool is_link() const { return S_ISLNK(st_.st_mode); }
    mode_t mode() const { return st_.st_mode & 07777; }
    const std::string& handle() const { return handle_; }

private:
    // Must stay declared above handle_, which is built from its number during construction.
    fd_guard fd_;
    std::string handle_;
    struct stat st_ = {};
    bool ok_ = false;
};

// One attribute as read: absent, present with a value, or unreadable.
struct attribute
{
    bool ok = false;
    std::optional<std::string> value;
};

attribute read_attribute(const opened_item& item, const char* name)
{
    const std::string& path = item.handle();
    attribute out;
    // The size is asked first and the value read second, so a value that grows in between gives
    // ERANGE and another round. After three such rounds the result stays not ok. ENODATA means
    // absent and is a good answer; other errors, such as a file system without user attributes,
    // are not.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::getxattr(path.c_str(), name, nullptr, 0);
        if (size < 0) {
            out.ok = errno == ENODATA;
            return out;
        }
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::getxattr(path.c_str(), name, value.data(), value.size());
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

bool write_attribute(const opened_item& item, const char* name, const std::optional<std::string>& value)
{
    const std::string& path = item.handle();
    if (value)
        return ::setxattr(path.c_str(), name, value->data(), value->size(), 0) == 0;
    // Removing what is already absent counts as success, so write_state can pass an unset value
    // for it.
    return ::removexattr(path.c_str(), name) == 0 || errno == ENODATA;
}

// After the header comes one line per entry: the word, two hex digits for each qualifier byte and
// the permissions in decimal. A byte of 10 is written as 0a.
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

// One bad line refuses the whole text, and entries changes only on success.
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
        // The upper bound keeps the later cast to 32 bits from cutting perms short.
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

// On failure mode keeps the caller's value, which apply relies on. The whole text must be octal:
// 0644 is taken, while 0648 stops at the 8 and is refused.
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

bool read_state(const opened_item& path, item_state& state)
{
    const attribute list = read_attribute(path, xattr_acl_store::acl_attribute);
    const attribute immutable = read_attribute(path, xattr_acl_store::immutable_attribute);
    const attribute mode = read_attribute(path, xattr_acl_store::mode_attribute);
    if (!list.ok || !immutable.ok || !mode.ok)
        return false;
    state = {list.value, immutable.value, mode.value};
    return true;
}

// When protection is added, the saved mode goes first, so a denial is not stored without the mode
// to return to. The first failure stops the rest.
bool write_state(const opened_item& path, const item_state& state)
{
    return write_attribute(path, xattr_acl_store::mode_attribute, state.kept_mode) &&
           write_attribute(path, xattr_acl_store::acl_attribute, state.list) &&
           write_attribute(path, xattr_acl_store::immutable_attribute, state.immutable);
}

// Stores the new list and/or flag and sets the mode they call for; on any
// failure the attributes are put back as they were.
bool apply(const std::string& name, const std::vector<acl_ace>* entries, const bool* immutable)
{
    const opened_item path(name);
    if (!path.ok() || path.is_link())
        return false;
    item_state before;
    if (!read_state(path, before))
        return false;
    // A null argument leaves its part as it was read, so changing the list keeps the flag and the
    // reverse.
    item_state after = before;
    std::vector<acl_ace> list;
    if (entries) {
        list = *entries;
        after.list = list.empty() ? std::nullopt : std::optional<std::string>(encode(list));
    } else if (before.list && !decode(*before.list, list)) {
        // An unreadable list counts as denying nothing in the mode, while its stored text stays in
        // after.
        list.clear();
    }
    if (immutable)
        after.immutable = *immutable ? std::optional<std::string>("1") : std::nullopt;

    const mode_t current = path.mode();
    mode_t kept = current;
    // Without a usable saved mode, kept remains the current one, which is then the mode before the
    // first protection.
    const bool had_kept = parse_mode(before.kept_mode, kept);
    const mode_t denied = xattr_acl_store::denied_bits(list, after.immutable.has_value());
    mode_t target = current;
    if (denied != 0) {
        after.kept_mode = mode_text(kept);
        // Only read and write bits are recalculated; execute and special bits come from the
        // current mode. From 0755 a denied write gives 0111 | 0444 = 0555, with 0755 saved.
        // Denying reads as well starts from the saved 0755 again and leaves 0111.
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
    // The mode comes last because setting a user attribute needs write permission on the item,
    // which this call may take away.
    if (target != current && ::chmod(path.handle().c_str(), target) != 0) {
        write_state(path, before);
        return false;
    }
    return true;
}

} // namespace

// Allow entries take nothing away. A denial hits owner, group and others alike, whoever its
// qualifier names: a write denial gives 0222, and read and write denials together give 0666.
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
    const opened_item item(path);
    if (!item.ok() || item.is_link())
        return false;
    const attribute list = read_attribute(item, acl_attribute);
    // An item without a list answers false, just as an unreadable one does.
    return list.ok && list.value && decode(*list.value, entries);
}

bool xattr_acl_store::write_acl(const std::string& path, const std::vector<acl_ace>& entries)
{
    return apply(path, &entries, nullptr);
}

bool xattr_acl_store::has_immutable_flag(const std::string& path, bool& is_set)
{
    const opened_item item(path);
    if (!item.ok())
        return false;
    if (item.is_link()) {
        is_set = false; // a link never takes the flag
        return true;
    }
    const attribute flag = read_attribute(item, immutable_attribute);
    if (!flag.ok)
        return false;
    // The attribute's presence is the flag; its value is not looked at.
    is_set = flag.value.has_value();
    return true;
}

bool xattr_acl_store::set_immutable_flag(const std::string& path, bool on)
{
    return apply(path, nullptr, &on);
}

} // namespace platform
