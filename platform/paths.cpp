/*
 * Works out per-user folder paths from the environment and creates folders that only this user can
 * enter. The temporary root and private folder hang off the cache home, the group container off
 * the data home; nothing is cached, so a changed variable counts from the next call.
 * ensure_private_directory judges the last folder strictly and leaves missing parents to
 * make_private_directories, which accepts an existing folder whatever its owner or mode.
 */
#include "platform/paths.h"

#include <QString>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

const char* const private_temp_name = "Brindlecove Ruved";

std::string to_nfc(const std::string& text)
{
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C).toStdString();
}

static std::string strip_trailing_slashes(std::string path)
{
    // The size test keeps the root as "/", while "/a//" becomes "/a".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string home_directory()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return to_nfc(strip_trailing_slashes(home));
    // Holds the strings that the entry's pointers refer to, so it has to live until pw_dir has
    // been copied.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return to_nfc(strip_trailing_slashes(result->pw_dir));
    return std::string();
}

// An XDG variable counts only when it holds an absolute path.
static std::string xdg_or(const char* name, const char* fallback_below_home)
{
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
        return to_nfc(strip_trailing_slashes(value));
    return home_directory() + "/" + fallback_below_home;
}

std::string config_home()
{
    return xdg_or("XDG_CONFIG_HOME", ".config");
}
std::string data_home()
{
    return xdg_or("XDG_DATA_HOME", ".local/share");
}
std::string cache_home()
{
    return xdg_or("XDG_CACHE_HOME", ".cache");
}

std::string temp_root()
{
    return cache_home() + "/";
}

std::string app_group_container()
{
    return data_home() + "/group-containers/Q7K2M4T8V1.com.Brindlecove.sharedGroup";
}

std::string private_temp_folder()
{
    return temp_root() + private_temp_name;
}

bool make_private_directories(const std::string& path)
{
    if (path.empty())
        return false;
    struct stat st = {};
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // The search starts before the last character so that a trailing slash is not taken for the
    // separator: "/a/b/" starts at index 3, finds the slash at 2 and recurses on "/a".
    const std::string::size_type slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
    if (slash != std::string::npos && slash > 0 && !make_private_directories(path.substr(0, slash)))
        return false;
    // EEXIST is let through because another process may have created the folder since the stat
    // above; the last stat decides whether it really is one.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ensure_private_directory(const std::string& path, std::string* why)
{
    auto refuse = [why](const std::string& reason) {
        if (why)
            *why = reason;
        return false;
    };
    const std::string folder = strip_trailing_slashes(path);
    struct stat st = {};
    // lstat looks at the link itself, where stat would report its target and the link test below
    // could never match.
    if (lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return refuse(std::strerror(errno));
        const std::string::size_type slash = folder.find_last_of('/');
        if (slash != std::string::npos && slash > 0 && !make_private_directories(folder.substr(0, slash)))
            return refuse("cannot create the parent folder");
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return refuse(std::strerror(errno));
        if (lstat(folder.c_str(), &st) != 0)
            return refuse(std::strerror(errno));
    }
    if (S_ISLNK(st.st_mode))
        return refuse("a symbolic link stands in place of the folder");
    if (!S_ISDIR(st.st_mode))
        return refuse("not a folder");
    if (st.st_uid != geteuid())
        return refuse("the folder belongs to another user");
    // The mask takes in the setuid, setgid and sticky bits, so 02700 is reset to 0700 just as 0755
    // is.
    if ((st.st_mode & 07777) != 0700 && chmod(folder.c_str(), 0700) != 0)
        return refuse(std::strerror(errno));
    return true;
}

} // namespace platform
