/*
 * Path helpers on plain strings, of which normalised() and exists() ask the file system and the
 * others look at the text alone.
 */
#include "BCFinderExtension/extensionpaths.h"

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace extensionpaths {

std::string normalised(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return path;
    // Resolves the part that exists and tidies the rest, so the path itself need not exist.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    std::string out = (error ? absolute.lexically_normal() : resolved).string();
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

bool inside(const std::string& path, const std::string& folder)
{
    // The root needs its own case, as adding "/" to it would give "//".
    if (folder == "/")
        return !path.empty() && path[0] == '/';
    // The added "/" keeps "/a/bc" from counting as inside "/a/b".
    return path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0;
}

bool exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

std::string lastComponent(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    // "/a/b/" gives "b", while "/" gives an empty string.
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string parent(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

} // namespace extensionpaths
