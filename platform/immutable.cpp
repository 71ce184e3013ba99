/*
 * Marks an item as immutable by saving its permission bits in an extended attribute and clearing
 * its write bits. The presence of the attribute alone decides what has_immutable() answers, while
 * set_immutable() also needs its value. Access to user attributes follows the permission bits, so
 * the attribute is written before the write bits go and removed after they are back.
 */
#include "platform/immutable.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace platform {

const char* const immutable_attribute = "user.brindlecove.immutable";

namespace {

constexpr mode_t write_bits = S_IWUSR | S_IWGRP | S_IWOTH;

bool regular_item(const std::string& path, struct stat& st)
{
    // getxattr and chmod follow symbolic links, so a link let through here would have its target
    // changed.
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
}

// The mode saved when the flag was set, as octal text.
bool saved_mode(const std::string& path, mode_t& mode)
{
    // getxattr adds no terminator: the last byte is kept out of its reach and stays zero for
    // strtoul.
    char text[16] = {};
    const ssize_t size = ::getxattr(path.c_str(), immutable_attribute, text, sizeof(text) - 1);
    if (size <= 0)
        return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 8);
    // "644" is read as octal 0644; "64x", "9" and values above 07777 are refused.
    if (end == text || *end != '\0' || value > 07777)
        return false;
    mode = static_cast<mode_t>(value);
    return true;
}

} // namespace

bool has_immutable(const std::string& path, bool& immutable)
{
    struct stat st = {};
    if (!regular_item(path, st))
        return false;
    // Size 0 asks only for the length, so an attribute with a damaged value still counts as set.
    const ssize_t size = ::getxattr(path.c_str(), immutable_attribute, nullptr, 0);
    if (size >= 0) {
        immutable = true;
        return true;
    }
    if (errno != ENODATA)
        return false;
    immutable = false;
    return true;
}

// Clearing adds only the saved write bits to the present mode: 0555 with 0755 saved gives 0755,
// and other bits changed meanwhile are kept.
bool set_immutable(const std::string& path, bool on)
{
    struct stat st = {};
    if (!regular_item(path, st))
        return false;
    const mode_t current = st.st_mode & 07777;
    mode_t before = 0;
    const bool flagged = saved_mode(path, before);
    if (on) {
        // A second call must not save again: the mode is by then 0444, say, and the write bits of
        // the saved 0644 would be lost.
        if (!flagged) {
            char text[16];
            const int size = std::snprintf(text, sizeof(text), "%o", static_cast<unsigned>(current));
            if (::setxattr(path.c_str(), immutable_attribute, text, static_cast<std::size_t>(size), 0) != 0)
                return false;
        }
        if ((current & write_bits) == 0 || ::chmod(path.c_str(), current & ~write_bits) == 0)
            return true;
        // Only an attribute written by this call is taken back; an earlier saved mode stays.
        if (!flagged)
            ::removexattr(path.c_str(), immutable_attribute);
        return false;
    }
    // Without a readable saved mode there is nothing to restore: the write
    // bits stay as they are and only a damaged attribute is dropped.
    if (flagged && ::chmod(path.c_str(), current | (before & write_bits)) != 0)
        return false;
    return ::removexattr(path.c_str(), immutable_attribute) == 0 || errno == ENODATA;
}

} // namespace platform
