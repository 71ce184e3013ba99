#include "MiscClasses/genericfilesystem.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/macoswrapper.h"
#include "MiscClasses/path_shortcuts.h"
#include "platform/paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

std::string collapse_slashes(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    return out;
}

// Plain ASCII is already in form C: the conversion is skipped for it.
std::string form_c(const std::string& text)
{
    for (unsigned char c : text) {
        if (c >= 0x80)
            return conversions::utf8_to_utf8formc(text);
    }
    return text;
}

struct resolved_path
{
    bool absolute = false;
    std::vector<std::string> names;
};

// Byte-wise: names on Linux are bytes, and an NFD name and its NFC twin are
// two different entries on disk.
resolved_path resolve(const std::string& text)
{
    resolved_path result;
    const std::string& nfc = text;
    result.absolute = !nfc.empty() && nfc.front() == '/';
    std::string::size_type start = 0;
    while (start <= nfc.size()) {
        std::string::size_type end = nfc.find('/', start);
        if (end == std::string::npos)
            end = nfc.size();
        const std::string_view name(nfc.data() + start, end - start);
        if (name.empty() || name == ".") {
            // separators and "." add nothing
        } else if (name == "..") {
            if (!result.names.empty() && result.names.back() != "..")
                result.names.pop_back();
            else if (!result.absolute)
                result.names.emplace_back(name);
        } else {
            result.names.emplace_back(name);
        }
        start = end + 1;
    }
    return result;
}

// True when `inner` equals `outer` or lies below it; `extra` receives the
// names below.
bool contains(const resolved_path& outer, const resolved_path& inner, std::vector<std::string>* extra)
{
    if (outer.absolute != inner.absolute || inner.names.size() < outer.names.size())
        return false;
    for (std::size_t i = 0; i < outer.names.size(); ++i) {
        if (outer.names[i] != inner.names[i])
            return false;
    }
    // A relative path may keep leading ".." elements: one beyond the base's
    // own climbs out of it ("../.." is not inside "..").
    for (std::size_t i = outer.names.size(); i < inner.names.size(); ++i) {
        if (inner.names[i] == "..")
            return false;
    }
    if (extra)
        extra->assign(inner.names.begin() + static_cast<std::ptrdiff_t>(outer.names.size()),
                      inner.names.end());
    return true;
}

// The deepest existing folder on the way to `text`'s parent, through links.
bool real_existing_ancestor(const std::string& text, std::string& out)
{
    std::string current = text;
    for (;;) {
        const std::string::size_type slash = current.find_last_of('/');
        if (slash == std::string::npos)
            return false;
        current = slash == 0 ? "/" : current.substr(0, slash);
        char buffer[PATH_MAX];
        if (::realpath(current.c_str(), buffer)) {
            out = buffer;
            return true;
        }
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        if (current == "/")
            return false;
    }
}

// A path below the base lexically may still lead out of it through a link
// to a folder on the way: its existing parent must resolve inside the
// resolved base. Paths that do not exist (pure texts) keep the lexical answer.
// Whether no folder on the way from the base to the path's parent is a
// link: the parent then resolves below the resolved base, whatever the base
// resolves to. One lstat per folder below the base, where a resolution of
// both paths reads every link of the whole way, from the root, twice. Unsure
// (a link on the way, an unreadable folder): false.
bool no_link_below(const resolved_path& outer, const resolved_path& inner)
{
    std::string current = "/";
    for (const std::string& name : outer.names)
        current += name + "/";
    for (std::size_t i = outer.names.size(); i + 1 < inner.names.size(); ++i) {
        current += inner.names[i];
        struct stat status;
        if (::lstat(current.c_str(), &status) != 0)
            return errno == ENOENT || errno == ENOTDIR; // the existing ancestor is above: no link
        if (!S_ISDIR(status.st_mode))
            return !S_ISLNK(status.st_mode);
        current += "/";
    }
    return true;
}

// Whether the path's parent folder opens with no link anywhere on its way
// from the root: one resolution by the kernel, where the walk above costs a
// lookup of the whole way per folder below the base. False when unsure (a
// link on the way, even above the base, a missing folder, a kernel without
// openat2): the walk then decides.
bool opens_without_links(const std::string& folder)
{
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how);
    if (fd < 0)
        return false;
    ::close(static_cast<int>(fd));
    return true;
}

bool parent_opens_without_links(const resolved_path& inner)
{
    std::string parent = "/";
    for (std::size_t i = 0; i + 1 < inner.names.size(); ++i)
        parent += (i == 0 ? "" : "/") + inner.names[i];
    return opens_without_links(parent);
}

bool parent_stays_inside(const std::string& base, const std::string& path)
{
    if (path.front() != '/' || base.front() != '/')
        return true;
    char buffer[PATH_MAX];
    if (!::realpath(base.c_str(), buffer))
        return true;
    const std::string real_base = buffer;
    std::string real_parent;
    if (!real_existing_ancestor(genericfilesystem::resolve_dots(path), real_parent))
        return true;
    return contains(resolve(real_base), resolve(real_parent), nullptr);
}

} // namespace

const char* const genericfilesystem::random_name_alphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";

std::string genericfilesystem::make_normalized_path(const std::string& text)
{
    // A leading "//" followed by a name is kept as it is.
    if (text.size() > 2 && text[0] == '/' && text[1] == '/' && text[2] != '/')
        return form_c("//" + collapse_slashes(text.substr(2)));
    return form_c(collapse_slashes(text));
}

// The form handed to disk calls: the bytes as given.
std::string genericfilesystem::make_preferred_path(const std::string& text)
{
    return text;
}

// A parent is a place on disk: its bytes are kept.
std::string genericfilesystem::get_parent(const fs::path& path)
{
    return path.parent_path().string();
}

std::string genericfilesystem::get_parent(const std::string& text)
{
    return get_parent(conversions::utf8_to_path(text));
}

std::string genericfilesystem::get_file_name(const fs::path& path)
{
    return conversions::path_to_utf8(path.filename());
}

std::string genericfilesystem::get_file_name(const std::string& text)
{
    return get_file_name(conversions::utf8_to_path(text));
}

std::string genericfilesystem::get_file_stem(const fs::path& path)
{
    return conversions::path_to_utf8(path.stem());
}

std::string genericfilesystem::get_file_stem(const std::string& text)
{
    return get_file_stem(conversions::utf8_to_path(text));
}

std::string genericfilesystem::get_file_extension(const fs::path& path)
{
    return conversions::path_to_utf8(path.extension());
}

std::string genericfilesystem::get_file_extension(const std::string& text)
{
    return get_file_extension(conversions::utf8_to_path(text));
}

std::vector<std::string> genericfilesystem::decompose_path(const fs::path& path)
{
    std::vector<std::string> elements;
    for (const auto& element : path)
        elements.push_back(conversions::path_to_utf8(element));
    return elements;
}

std::vector<std::string> genericfilesystem::decompose_path(const std::string& text)
{
    return decompose_path(conversions::utf8_to_path(text));
}

bool genericfilesystem::is_root_directory(const std::string& text)
{
    return text == "/" || text == "\\";
}

std::string genericfilesystem::resolve_dots(const std::string& text)
{
    const resolved_path resolved = resolve(text);
    std::string out = resolved.absolute ? "/" : "";
    for (std::size_t i = 0; i < resolved.names.size(); ++i) {
        if (i > 0)
            out += '/';
        out += resolved.names[i];
    }
    return out;
}

std::string genericfilesystem::remove_base_from_absolute_path(const std::string& base,
                                                              const std::string& path)
{
    std::vector<std::string> below;
    if (base.empty() || !contains(resolve(base), resolve(path), &below))
        return std::string();
    std::string out;
    for (const auto& name : below) {
        if (!out.empty())
            out += '/';
        out += name;
    }
    return out;
}

bool path_shortcuts::lies_within(const std::string& base, const std::string& path, bool include_equal)
{
    if (base.empty() || path.empty())
        return false;
    const resolved_path outer = resolve(base);
    const resolved_path inner = resolve(path);
    return contains(outer, inner, nullptr) && (include_equal || inner.names.size() > outer.names.size());
}

bool path_shortcuts::names_within(const std::string& base, const std::string& path,
                                  std::vector<std::string>& below)
{
    if (base.empty() || path.empty())
        return false;
    return contains(resolve(base), resolve(path), &below);
}

bool genericfilesystem::is_sub_path(const std::string& base, const std::string& path, bool include_equal)
{
    if (base.empty() || path.empty())
        return false;
    const resolved_path outer = resolve(base);
    const resolved_path inner = resolve(path);
    if (!contains(outer, inner, nullptr))
        return false;
    if (inner.names.size() == outer.names.size())
        return include_equal;
    if (outer.absolute && (parent_opens_without_links(inner) || no_link_below(outer, inner)))
        return true;
    return parent_stays_inside(base, path);
}

bool path_shortcuts::folder_opens_without_links(const std::string& folder)
{
    return !folder.empty() && folder.front() == '/' && opens_without_links(folder);
}

bool genericfilesystem::is_safe_name(const std::string& name)
{
    // 255 bytes is the longest name a Linux file system takes.
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string genericfilesystem::convertPathTooLongPathSupport(const std::string& text)
{
    return text;
}

fs::path convertPathTooLongPathSupport(const fs::path& path)
{
    return conversions::utf8_to_path(conversions::path_to_utf8(path));
}

std::string genericfilesystem::get_temp_folder()
{
    return platform::temp_root();
}

std::string genericfilesystem::get_user_directory()
{
    return macoswrapper::get_user_directory();
}
