/*
 * Turns a tar archive held in memory into files on disk, in two passes. read() walks the 512-byte
 * headers and fills a list of entries, which hold offsets into the archive and not copies of the
 * content. unpack() takes that list with the same archive string and writes it below a folder it
 * makes itself, so a refusal by read() leaves the disk untouched. Each entry is reached by
 * descriptor from that folder, one path part at a time, and never opened by its full path.
 */
#include "app/update/updatearchive.h"

#include "MiscClasses/genericfilesystem.h"
#include "platform/atomic_file.h"
#include "platform/fd_guard.h"

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updatearchive {

namespace {

constexpr std::size_t block = 512;

struct header_field
{
    std::size_t offset;
    std::size_t length;
};
constexpr header_field name_field{0, 100};
constexpr header_field mode_field{100, 8};
constexpr header_field size_field{124, 12};
constexpr header_field checksum_field{148, 8};
constexpr std::size_t type_offset = 156;
constexpr header_field magic_field{257, 6};
constexpr header_field prefix_field{345, 155};

// A field filled to its last byte has no closing NUL, as with a name of exactly 100 characters, so
// the field's length bounds the scan too.
std::string text_of(const char* header, header_field field)
{
    const char* start = header + field.offset;
    std::size_t length = 0;
    while (length < field.length && start[length] != '\0')
        ++length;
    return std::string(start, length);
}

// An octal number of the header, spaces and NULs around it allowed.
bool octal_of(const char* header, header_field field, unsigned long long& value)
{
    const std::string text = text_of(header, field);
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return false;
    const auto last = text.find_last_not_of(' ');
    const std::string digits = text.substr(first, last - first + 1);
    // Eleven octal digits stay below 8^11, so stoull can neither overflow nor throw. "0000644"
    // gives 420; a size stored in binary form is refused here.
    if (digits.empty() || digits.size() > 11 || digits.find_first_not_of("01234567") != std::string::npos)
        return false;
    value = std::stoull(digits, nullptr, 8);
    return true;
}

bool checksum_holds(const char* header)
{
    unsigned long long stored = 0;
    if (!octal_of(header, checksum_field, stored))
        return false;
    unsigned long long sum = 0;
    // The checksum was computed before its own field was filled, so those eight bytes count as
    // spaces (8 * 32 = 256). Bytes are added unsigned, or names outside ASCII would change the
    // sum.
    for (std::size_t i = 0; i < block; ++i) {
        const bool in_checksum =
            i >= checksum_field.offset && i < checksum_field.offset + checksum_field.length;
        sum += in_checksum ? static_cast<unsigned char>(' ') : static_cast<unsigned char>(header[i]);
    }
    return sum == stored;
}

bool all_zero(const char* header)
{
    for (std::size_t i = 0; i < block; ++i)
        if (header[i] != '\0')
            return false;
    return true;
}

// The parts of a relative path; false when one is not a plain name.
bool parts_of(std::string path, std::vector<std::string>& parts)
{
    if (path.empty() || path.front() == '/')
        return false;
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    std::string::size_type start = 0;
    // "bin/run" has size 7: the first part ends at 3, the second starts at 4 and ends at 7, and
    // start becomes 8, which ends the loop. "a//b" hands an empty part to the name check.
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(start, slash - start);
        if (!genericfilesystem::is_safe_name(part))
            return false;
        parts.push_back(part);
        start = slash + 1;
    }
    return !parts.empty();
}

// Opens (making it when missing) each folder of `parts` below `root`, links
// refused; the last folder's descriptor, or -1.
int open_folders(int root, const std::vector<std::string>& parts, std::size_t count)
{
    // Working on a duplicate leaves the caller's root open. With a count of 0, as for a file at
    // the top level, the duplicate itself is returned; the caller owns the result.
    int current = ::dup(root);
    for (std::size_t i = 0; i < count && current >= 0; ++i) {
        const platform::fd_guard parent(current);
        // A folder that is already there is fine, since files may come before or after their
        // folder's own entry. The openat below then fails if the name belongs to a link or a plain
        // file.
        if (::mkdirat(parent.get(), parts[i].c_str(), 0700) != 0 && errno != EEXIST)
            return -1;
        current = ::openat(parent.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    return current;
}

bool write_entry(int root, const std::string& archive, const entry& item)
{
    std::vector<std::string> parts;
    if (!parts_of(item.path, parts))
        return false;
    if (item.folder) {
        const platform::fd_guard folder(open_folders(root, parts, parts.size()));
        return folder.get() >= 0;
    }
    const platform::fd_guard folder(open_folders(root, parts, parts.size() - 1));
    if (folder.get() < 0)
        return false;
    // O_EXCL makes a second entry with the same path fail, and with it the whole unpacking,
    // instead of overwriting the first file.
    const platform::fd_guard file(::openat(folder.get(), parts.back().c_str(),
                                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                           item.executable ? 0700 : 0600));
    return file.get() >= 0 && platform::write_all(file.get(), archive.data() + item.offset, item.size) &&
           ::fsync(file.get()) == 0;
}

} // namespace

// On a refusal the list may still hold the entries read so far, so callers must use it only when
// the result is refusal::none.
refusal read(const std::string& archive, std::vector<entry>& entries)
{
    entries.clear();
    std::size_t at = 0;
    while (at + block <= archive.size()) {
        const char* header = archive.data() + at;
        // The first zero block ends the reading and whatever follows is ignored. It must be tested
        // before the checksum, which an all-zero block fails because its checksum field is empty.
        if (all_zero(header))
            return entries.empty() ? refusal::malformed : refusal::none;
        // Comparing only the start accepts both "ustar" followed by a NUL and the variant followed
        // by a space.
        if (!checksum_holds(header) || text_of(header, magic_field).rfind("ustar", 0) != 0)
            return refusal::malformed;
        const char type = header[type_offset];
        if (type == '1' || type == '2')
            return refusal::link;
        if (type != '0' && type != '\0' && type != '5')
            return refusal::unknown_type;
        unsigned long long size = 0;
        unsigned long long mode = 0;
        if (!octal_of(header, size_field, size) || !octal_of(header, mode_field, mode))
            return refusal::malformed;
        const std::string prefix = text_of(header, prefix_field);
        entry item;
        // The prefix carries the front of a path too long for the name field: "a/b" and "c.txt"
        // give "a/b/c.txt".
        item.path = (prefix.empty() ? std::string() : prefix + "/") + text_of(header, name_field);
        item.folder = type == '5';
        item.executable = (mode & 0111) != 0;
        item.offset = at + block;
        // A folder has no content blocks, so whatever size its header states is dropped and the
        // next header follows at once.
        item.size = item.folder ? 0 : static_cast<std::size_t>(size);
        std::vector<std::string> parts;
        if (!parts_of(item.path, parts))
            return refusal::unsafe_path;
        // Content is padded to whole blocks: 1000 bytes take (1000 + 511) / 512 = 2 blocks, 1024
        // bytes, while 0 stays 0.
        const std::size_t padded = (item.size + block - 1) / block * block;
        // This bound is what lets write_entry() read item.size bytes at item.offset without a
        // check of its own.
        if (item.offset + padded > archive.size() || item.offset + padded < item.offset)
            return refusal::malformed;
        entries.push_back(item);
        at = item.offset + padded;
    }
    return refusal::malformed; // no end marker
}

bool unpack(const std::string& archive, const std::vector<entry>& entries, const std::string& folder)
{
    // mkdir makes one level and fails on an existing folder. Returning here, before the removal
    // below, leaves such a folder's content alone.
    if (::mkdir(folder.c_str(), 0700) != 0)
        return false;
    bool written = true;
    {
        const platform::fd_guard root(
            ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        written = root.get() >= 0;
        for (const entry& item : entries) {
            if (!written)
                break;
            written = write_entry(root.get(), archive, item);
        }
    }
    // The block above ends first so that the root guard is gone before the folder is removed. A
    // failed removal is ignored, as the result is false anyway.
    if (!written) {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(folder, ignored);
    }
    return written;
}

std::string describe(refusal why)
{
    switch (why) {
    case refusal::none:
        return "aucune";
    case refusal::malformed:
        return "archive mal formee";
    case refusal::link:
        return "lien dans l'archive";
    case refusal::unknown_type:
        return "element d'un type refuse";
    case refusal::unsafe_path:
        return "chemin hors du dossier";
    }
    // Reached only by a value that is none of the enumerators.
    return "inconnue";
}

} // namespace updatearchive
