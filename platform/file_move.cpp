#include "platform/file_move.h"

#include "platform/fd_guard.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace fs = boost::filesystem;

namespace {

int system_rename(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::mutex& rename_mutex()
{
    static std::mutex mutex;
    return mutex;
}

rename_function& current_rename()
{
    static rename_function function = system_rename;
    return function;
}

bool& rename_installed()
{
    static bool installed = false;
    return installed;
}

int do_rename(const std::string& from, const std::string& to)
{
    rename_function function;
    {
        std::lock_guard<std::mutex> lock(rename_mutex());
        function = current_rename();
    }
    return function(from, to);
}

// A rename that never replaces: 0, EEXIST when `to` is taken, else the
// failure. An installed rename step sees it as a look, then its rename.
int do_rename_free(const std::string& from, const std::string& to)
{
    bool installed = false;
    {
        std::lock_guard<std::mutex> lock(rename_mutex());
        installed = rename_installed();
    }
    struct stat there = {};
    if (!installed) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        // Without the no-replace rename here: a look, then the rename.
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
    }
    if (::lstat(to.c_str(), &there) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return do_rename(from, to);
}

std::string parent_of(const std::string& path)
{
    const auto slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A free name next to `path`, used to set items aside or stage copies; ""
// when none can be found. The name does not repeat the item's own, so a
// name near the length limit still leaves room for it.
std::string sibling(const std::string& path, const char* tag, std::string& error)
{
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::string base = path;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string folder = parent_of(base);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = folder + "/.ruved-" + tag + "-" + std::to_string(engine() % 1000000000ULL);
        struct stat st = {};
        if (lstat(candidate.c_str(), &st) == 0)
            continue;
        if (errno == ENOENT)
            return candidate;
        error = std::strerror(errno);
        return std::string();
    }
    error = "no free name beside " + path;
    return std::string();
}

void sync_folder(const std::string& folder)
{
    fd_guard fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

bool copy_file_synced(const std::string& from, const std::string& to, const struct stat& st,
                      std::string& error)
{
    fd_guard in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0) {
        error = std::strerror(errno);
        return false;
    }
    fd_guard out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        error = std::strerror(errno);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (got == 0)
            break;
        ssize_t done = 0;
        while (done < got) {
            const ssize_t written = ::write(out.get(), buffer.data() + done, static_cast<size_t>(got - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                error = std::strerror(errno);
                return false;
            }
            done += written;
        }
    }
    // Keep the mode and the modification date: the sync compares dates.
    ::fchmod(out.get(), st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    if (::fsync(out.get()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

// Copies a file, link or folder tree to `to` (which must not exist).
bool copy_tree(const std::string& from, const std::string& to, std::string& error)
{
    struct stat st = {};
    if (lstat(from.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
        const ssize_t size = ::readlink(from.c_str(), target.data(), target.size() - 1);
        if (size < 0 ||
            ::symlink(std::string(target.data(), static_cast<size_t>(size)).c_str(), to.c_str()) != 0) {
            error = std::strerror(errno);
            return false;
        }
        return true;
    }
    if (S_ISREG(st.st_mode))
        return copy_file_synced(from, to, st, error);
    if (!S_ISDIR(st.st_mode)) {
        error = "unsupported file type";
        return false;
    }
    if (::mkdir(to.c_str(), 0700) != 0) {
        error = std::strerror(errno);
        return false;
    }
    boost::system::error_code ec;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!copy_tree(from + "/" + name, to + "/" + name, error))
            return false;
    }
    if (ec) {
        error = ec.message();
        return false;
    }
    ::chmod(to.c_str(), st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
    sync_folder(to);
    return true;
}

// Puts `source` at `destination` (which is free or a plain file the rename
// may replace), copying across file systems; `across`: a rename already
// failed as between two file systems.
bool place(const std::string& source, const std::string& destination, std::string& error, bool across)
{
    const int code = across ? EXDEV : do_rename(source, destination);
    if (code == 0)
        return true;
    if (code != EXDEV) {
        error = std::strerror(code);
        return false;
    }
    const std::string staged = sibling(destination, "moving", error);
    if (staged.empty())
        return false;
    if (!copy_tree(source, staged, error)) {
        boost::system::error_code ec;
        fs::remove_all(staged, ec);
        return false;
    }
    // The staged copy lies beside the destination: this rename is local.
    if (std::rename(staged.c_str(), destination.c_str()) != 0) {
        error = std::strerror(errno);
        boost::system::error_code ec;
        fs::remove_all(staged, ec);
        return false;
    }
    sync_folder(parent_of(destination));
    boost::system::error_code ec;
    fs::remove_all(source, ec);
    if (ec) {
        // The item is in place; what is left of the source is the caller's to see.
        error = "source not fully removed: " + ec.message();
    }
    return true;
}

} // namespace

void set_rename_function(rename_function function)
{
    std::lock_guard<std::mutex> lock(rename_mutex());
    rename_installed() = static_cast<bool>(function);
    current_rename() = function ? std::move(function) : rename_function(system_rename);
}

void reset_rename_function()
{
    set_rename_function(nullptr);
}

// A file system without the no-replace rename gets a look first instead.
bool rename_if_free(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    struct stat there = {};
    if (::lstat(to.c_str(), &there) == 0) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool move_path(const std::string& source, const std::string& destination, std::string& error)
{
    // A free destination is the common case: one rename that never
    // replaces settles it, and tells when the source is missing.
    const int code = do_rename_free(source, destination);
    if (code == 0)
        return true;
    if (code != EEXIST && code != EXDEV) {
        error = std::strerror(code);
        return false;
    }
    const bool across = code == EXDEV;
    struct stat dst = {};
    if (lstat(destination.c_str(), &dst) != 0) {
        if (errno != ENOENT) {
            error = std::strerror(errno);
            return false;
        }
        return place(source, destination, error, across);
    }
    struct stat src = {};
    if (lstat(source.c_str(), &src) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // The same item under two names: nothing to do (and nothing to delete).
    if (src.st_dev == dst.st_dev && src.st_ino == dst.st_ino)
        return true;
    if (!S_ISDIR(src.st_mode) && !S_ISDIR(dst.st_mode))
        return place(source, destination, error, across);

    // rename cannot replace a non-empty folder: set the old one aside.
    const std::string aside = sibling(destination, "replaced", error);
    if (aside.empty())
        return false;
    if (std::rename(destination.c_str(), aside.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!place(source, destination, error, across)) {
        if (std::rename(aside.c_str(), destination.c_str()) != 0)
            error += "; the replaced item stays at " + aside;
        return false;
    }
    boost::system::error_code ec;
    fs::remove_all(aside, ec);
    return true;
}

} // namespace platform
