/*
 * Answers questions about what is on disk: whether a path exists and in which letter case, its
 * kind, size, dates and hidden state, a folder's contents and a block of a file. Text overloads
 * mostly convert to a path and hand over to the path overload, which does the work. Disk errors
 * come back through error codes instead of exceptions; an error pointer is optional and is reset
 * before the work starts. Folder sizes and recursive listings build on the same entry reader and
 * the same link test, so neither descends through a link to a folder. What the process remembers
 * about case-sensitive folders is shared through case_sensitive_folders.
 */
#include "MiscClasses/genericfilesystem.h"

#include "MiscClasses/case_sensitive_folders.h"
#include "MiscClasses/conversions.h"
#include "MiscClasses/fileaccess.h"
#include "MiscClasses/genericfilesystem_log.h"
#include "MiscClasses/macoswrapper.h"

#include <QFileInfo>
#include <QString>

#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/filesystem.hpp>

#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <new>
#include <sys/stat.h>

namespace fs = boost::filesystem;

namespace {

// Lets every query accept a null error pointer, so callers that need only the result can leave it
// out.
void set_flag(bool* error, bool value)
{
    if (error)
        *error = value;
}

// Reads the folder's entries in the system's order; stops quietly at the
// first failure, keeping what was read.
std::vector<fs::directory_entry> read_entries(const fs::path& folder, boost::system::error_code& ec)
{
    std::vector<fs::directory_entry> entries;
    fs::directory_iterator it(folder, ec);
    // A failed open leaves ec set and skips the loop; a failed increment ends it. The caller has
    // to look at ec to tell a full listing from a partial one.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    return entries;
}

// Whether the folder lists an entry of exactly that name; read name by name
// without building the listing (the trees' writers ask it for every parent).
bool lists_entry(const fs::path& folder, const std::string& name)
{
    // readdir reports "." and ".." in ordinary folders, so without this test they would count as
    // listed names.
    if (name == "." || name == "..")
        return false;
    // The deleter closes the folder on each way out, including the early return on a match; it is
    // not called for a null handle.
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), &::closedir);
    if (!listing)
        return false;
    while (const dirent* entry = ::readdir(listing.get()))
        if (name == entry->d_name)
            return true;
    return false;
}

// Only such names have another case the check can look at by name.
bool ascii_with_letters(const std::string& name)
{
    bool letters = false;
    for (const char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x80)
            return false;
        // At least one letter is needed: "a1" qualifies, while "123" has no other case to look
        // for.
        letters = letters || std::islower(byte) || std::isupper(byte);
    }
    return letters;
}

// Whether the name's other letter case, in the same folder, is absent or
// another entry: the volume then tells case apart there, and the name found
// is the exact one. Two stats instead of reading a folder of thousands; one
// while the folder was lately seen to tell case apart (the trees' growth
// checks each folder of a path for every file put in it).
// Non-ASCII names are left to the listing (a volume may also fold normal
// forms), as are names without letters.
bool other_case_is_another_entry(const std::string& parent, const std::string& name, const struct stat& found)
{
    // The caller has already found the name by stat and passes the result in found. False means
    // only "not proven": the caller then falls back to reading the listing.
    if (!ascii_with_letters(name))
        return false;
    case_sensitive_folders& memory = case_sensitive_folders::get_instance();
    if (memory.known(parent))
        return true;
    // Each letter is flipped, not just the first: "ReadMe.txt" is looked up as "rEADmE.TXT".
    std::string flipped = name;
    for (char& c : flipped) {
        const unsigned char byte = static_cast<unsigned char>(c);
        c = static_cast<char>(std::islower(byte) ? std::toupper(byte) : std::tolower(byte));
    }
    struct stat other;
    if (::stat((conversions::utf8_to_path(parent) / flipped).c_str(), &other) != 0) {
        // Only a plain "no such entry" proves that the folder tells case apart. Another failure,
        // such as denied access, proves nothing and must not be remembered.
        if (errno != ENOENT)
            return false;
        memory.remember(parent);
        return true;
    }
    // Device and inode together identify a file. The same pair means a case-folding volume or two
    // links to one file, which the listing then settles.
    return other.st_dev != found.st_dev || other.st_ino != found.st_ino;
}

bool is_directory_link(const fs::path& path)
{
    // The first test looks at the link itself, the second follows it. A link to a file, or one
    // whose target is missing, gives false.
    boost::system::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec)) && fs::is_directory(path, ec);
}

} // namespace

// Plain absence raises error too, so here the flag is always the opposite of the result, unlike in
// is_file.
bool genericfilesystem::exists(const fs::path& path, bool* error)
{
    set_flag(error, false);
    boost::system::error_code ec;
    const bool found = fs::exists(path, ec);
    if (ec || !found)
        set_flag(error, true);
    return found && !ec;
}

bool genericfilesystem::exists(const std::string& text, bool* error)
{
    return exists(conversions::utf8_to_path(text), error);
}

bool genericfilesystem::is_file(const fs::path& path, bool* error)
{
    set_flag(error, false);
    boost::system::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Tested before ec, because a missing path can set ec as well: absence is an ordinary "no"
    // here, neither logged nor flagged.
    if (status.type() == fs::file_not_found)
        return false;
    if (ec) {
        gfs_log::path_access_error(conversions::path_to_utf8(path), ec.message());
        set_flag(error, true);
        return false;
    }
    return fs::is_regular_file(status);
}

bool genericfilesystem::is_file(const std::string& text, bool* error)
{
    return is_file(conversions::utf8_to_path(text), error);
}

bool genericfilesystem::isFile(const std::string& text, bool* error)
{
    // Asks Qt instead of Boost; the flag is only cleared, so a path that cannot be examined simply
    // reads as false, without a log entry.
    set_flag(error, false);
    return QFileInfo(QString::fromStdString(text)).isFile();
}

bool genericfilesystem::is_directory(const fs::path& path, bool* error)
{
    set_flag(error, false);
    boost::system::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Unlike in is_file, a missing path counts as an error here: it is logged and flagged. Callers
    // that expect absence should test for it first.
    if (status.type() == fs::file_not_found) {
        gfs_log::path_access_error(conversions::path_to_utf8(path), "Error, path does not exist");
        set_flag(error, true);
        return false;
    }
    if (ec) {
        gfs_log::path_access_error(conversions::path_to_utf8(path), ec.message());
        set_flag(error, true);
        return false;
    }
    return fs::is_directory(status);
}

bool genericfilesystem::is_directory(const std::string& text, bool* error)
{
    return is_directory(conversions::utf8_to_path(text), error);
}

bool genericfilesystem::is_empty(const fs::path& path, bool* error)
{
    set_flag(error, false);
    boost::system::error_code ec;
    // Boost answers for both kinds: a folder without entries or a file of zero bytes.
    const bool empty = fs::is_empty(path, ec);
    if (ec) {
        gfs_log::path_access_error(conversions::path_to_utf8(path), ec.message());
        set_flag(error, true);
        return false;
    }
    return empty;
}

bool genericfilesystem::is_empty(const std::string& text, bool* error)
{
    return is_empty(conversions::utf8_to_path(text), error);
}

bool genericfilesystem::exists_with_case(const std::string& text, bool* error)
{
    return exists_with_case(conversions::utf8_to_path(text), error);
}

// Only the last name's case is checked, not that of the folders above it. On a case-folding volume
// holding "a.txt", asking for "A.txt" passes the stat, "a.TXT" then reaches the same inode, and
// the listing has no "A.txt": the result is false with error left clear.
bool genericfilesystem::exists_with_case(const fs::path& path, bool* error)
{
    set_flag(error, false);
    struct stat found;
    if (::stat(path.c_str(), &found) != 0) {
        set_flag(error, true);
        return false;
    }
    const std::string parent = get_parent(path);
    const std::string name = get_file_name(path);
    // Without a parent there is no folder to look in, so a bare relative name is flagged as an
    // error even though the stat succeeded.
    if (parent.empty() || name.empty()) {
        set_flag(error, true);
        return false;
    }
    return other_case_is_another_entry(parent, name, found) ||
           lists_entry(conversions::utf8_to_path(parent), name);
}

// Answers from memory without touching the disk. True means that the name, if present, has exactly
// this case; it does not say that the name is present.
bool genericfilesystem::present_case_known(const std::string& parent, const std::string& name)
{
    return ascii_with_letters(name) && case_sensitive_folders::get_instance().known(parent);
}

bool genericfilesystem::is_hidden_path(const std::string& path, const std::string& base)
{
    std::vector<std::string> elements;
    // Only names below the base count, so with base "/a/.b" the path "/a/.b/c" is not hidden by
    // the dot in ".b". When both are equal, the path's own name decides.
    if (path == base)
        elements.push_back(get_file_name(path));
    else if (!base.empty())
        elements = decompose_path(remove_base_from_absolute_path(base, path));
    else
        elements = decompose_path(path);
    for (const auto& element : elements) {
        if (!element.empty() && element.front() == '.')
            return true;
    }
    // No dotted name was found, so the hidden attribute is now asked for the path and then for
    // each folder upwards. A failed query ends the walk as not hidden.
    std::string current = path;
    for (;;) {
        if (current.empty())
            return false;
        bool hidden = false;
        if (!macoswrapper::has_hidden_attribute(current, hidden))
            return false;
        if (hidden)
            return true;
        if (current == base)
            return false;
        const std::string parent = get_parent(current);
        if (parent == current)
            return false;
        // The parent must lie strictly below the base. For base "/a" and path "/a/b/c", the walk
        // asks "/a/b/c" and "/a/b", then stops before "/a".
        if (!base.empty() && !is_sub_path(base, parent, false))
            return false;
        current = parent;
    }
}

std::uint64_t genericfilesystem::get_file_size(const fs::path& path, bool* error)
{
    set_flag(error, false);
    boost::system::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        gfs_log::path_access_error(conversions::path_to_utf8(path), ec.message());
        set_flag(error, true);
        // An empty file also gives 0; only the error flag tells the two apart.
        return 0;
    }
    return size;
}

std::uint64_t genericfilesystem::get_file_size(const std::string& text, bool* error)
{
    return get_file_size(conversions::utf8_to_path(text), error);
}

std::uint64_t genericfilesystem::get_folder_size(const fs::path& path, bool* error)
{
    set_flag(error, false);
    boost::system::error_code ec;
    const auto entries = read_entries(path, ec);
    // A partial listing would give too small a total, so it is rejected, whereas list_folder keeps
    // what it could read.
    if (ec) {
        set_flag(error, true);
        return 0;
    }
    std::uint64_t total = 0;
    for (const auto& entry : entries) {
        bool failed = false;
        if (is_file(entry.path(), &failed)) {
            total += get_file_size(entry.path(), &failed);
        } else if (!failed && !is_directory_link(entry.path()) && is_directory(entry.path(), &failed)) {
            // A link to a folder is not entered: it could lead to an ancestor.
            total += get_folder_size(entry.path(), &failed);
        }
        // One entry that fails at any depth discards the whole sum, since each recursive call
        // passes its failure up through this flag. A 0 without the flag is a real total.
        if (failed) {
            set_flag(error, true);
            return 0;
        }
    }
    return total;
}

std::uint64_t genericfilesystem::get_folder_size(const std::string& text, bool* error)
{
    return get_folder_size(conversions::utf8_to_path(text), error);
}

boost::posix_time::ptime genericfilesystem::get_modification_date(const fs::path& path)
{
    boost::system::error_code ec;
    const std::time_t time = fs::last_write_time(path, ec);
    if (ec) {
        gfs_log::path_access_error(conversions::path_to_utf8(path), ec.message());
        // There is no error flag here: callers recognise failure by is_not_a_date_time().
        return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    }
    return boost::posix_time::from_time_t(time);
}

boost::posix_time::ptime genericfilesystem::get_modification_date(const std::string& text)
{
    return get_modification_date(conversions::utf8_to_path(text));
}

boost::posix_time::ptime genericfilesystem::get_creation_date(const fs::path& path)
{
    // The value is the last write time, so it changes whenever the file's content is written.
    return get_modification_date(path);
}

boost::posix_time::ptime genericfilesystem::get_creation_date(const std::string& text)
{
    return get_creation_date(conversions::utf8_to_path(text));
}

bool genericfilesystem::get_free_space_for_path(const std::string& text, std::uint64_t& bytes)
{
    unsigned long long value = 0;
    // On failure bytes keeps its previous value, so the result must be checked before using it.
    if (!macoswrapper::get_free_space_for_path(text, value))
        return false;
    bytes = value;
    return true;
}

void genericfilesystem::list_folder(const fs::path& folder, std::vector<std::string>& entries, bool recursive)
{
    boost::system::error_code ec;
    const auto listed = read_entries(folder, ec);
    for (const auto& entry : listed) {
        // Entries are appended without clearing the vector, which lets the recursion share it; a
        // folder comes before its own contents.
        entries.push_back(conversions::path_to_utf8(entry.path()));
        // A link to a folder is listed but not entered, so a link back to an ancestor cannot make
        // the recursion endless.
        if (!recursive || is_directory_link(entry.path()))
            continue;
        bool failed = false;
        boost::system::error_code status_ec;
        // Only real folders are entered; a missing entry is not logged here.
        if (fs::is_directory(fs::symlink_status(entry.path(), status_ec)) &&
            is_directory(entry.path(), &failed) && !failed)
            list_folder(entry.path(), entries, true);
    }
}

void genericfilesystem::list_folder(const std::string& folder, std::vector<std::string>& entries,
                                    bool recursive)
{
    list_folder(conversions::utf8_to_path(folder), entries, recursive);
}

// The caller owns the returned array and must free it with delete[]. If the file ends after 50 of
// 100 requested bytes, exact gives null, and otherwise the buffer is still handed over.
char* genericfilesystem::get_file_chunk(const std::string& path, std::uint64_t offset, std::size_t size,
                                        bool exact)
{
    fileaccess file;
    if (!file.open(path, fileopenmode::READ, filesharemode::EXCLUSIVE, filecreatemode::OPEN_EXISTING)) {
        gfs_log::error(gfs_log::text("TV2_OPEN_FILE_ERROR", std::string("Mis"), path));
        return nullptr;
    }
    // A size the memory cannot hold is a failed read, not an exception.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    std::size_t got = 0;
    bool ok = buffer && file.seek(static_cast<std::int64_t>(offset), filemovemode::BEGIN);
    // One read may return less than asked (large blocks): read on to the end.
    while (ok && got < size) {
        std::size_t count = 0;
        if (!file.read(buffer.get() + got, size - got, &count)) {
            // A read that fails at the end of the file just ends the loop; any other failure
            // discards what was read so far.
            ok = file.eof();
            break;
        }
        got += count;
    }
    if (!ok) {
        gfs_log::error(gfs_log::text("TV2_READING_FILE_ERROR", std::string("Mis"), path));
        file.close();
        return nullptr;
    }
    file.close();
    if (exact && got < size)
        return nullptr;
    return buffer.release();
}
