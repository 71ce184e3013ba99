/*
 * Moves an item into the user's trash by renaming it, next to a text record of its old path and
 * deletion time. move_to_trash creates the record first, exclusively, then renames the item to the
 * same entry name in the files folder. If either name is taken, it tries the next candidate. A
 * record whose item could not be moved is unlinked again, so that the two stay paired.
 */
#include "platform/trash.h"

#include "platform/fd_guard.h"
#include "platform/file_move.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Bytes other than the unreserved ones and "/" are written %XX.
std::string percent_encoded(const std::string& path)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        // char may be signed: without the cast a byte above 0x7F would be negative and index
        // outside `digits`.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' ||
                           byte == '~' || byte == '/';
        if (plain) {
            out += c;
        } else {
            out += '%';
            // High half first: a space (0x20) becomes %20.
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
    return out;
}

std::string local_time_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts = {};
    localtime_r(&now, &parts);
    char text[32] = {};
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &parts);
    return text;
}

std::string base_name(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    // "/srv/a.txt/" gives "a.txt". The root gives an empty name, which move_to_trash refuses.
    // Without a slash, npos + 1 wraps to 0 and the whole text is kept.
    return trimmed.substr(trimmed.find_last_of('/') + 1);
}

// "name", then "name.2", "name.3"... before the extension.
std::string candidate_name(const std::string& name, int attempt)
{
    if (attempt == 1)
        return name;
    const std::string::size_type dot = name.rfind('.');
    // A dot in first place belongs to the name: ".profile" becomes ".profile.2", while "a.tar.gz"
    // becomes "a.tar.2.gz".
    const bool extension = dot != std::string::npos && dot > 0;
    const std::string stem = extension ? name.substr(0, dot) : name;
    return stem + "." + std::to_string(attempt) + (extension ? name.substr(dot) : std::string());
}

bool write_all(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // write may take fewer bytes than offered; the next turn goes on after them.
        done += static_cast<std::size_t>(written);
    }
    // A write error the kernel reports late shows here, while the item is still in its old place.
    return ::fsync(fd) == 0;
}

} // namespace

std::string trash_info_text(const std::string& path, const std::string& when)
{
    return "[Trash Info]\nPath=" + percent_encoded(path) + "\nDeletionDate=" + when + "\n";
}

bool linux_trash::move_to_trash(const std::string& path)
{
    // lstat looks at the link itself, so a symbolic link whose target is gone passes this check.
    struct stat item = {};
    if (path.empty() || path.front() != '/' || ::lstat(path.c_str(), &item) != 0)
        return false;
    const std::string name = base_name(path);
    if (name.empty() || name == "/" || name == "." || name == "..")
        return false;
    const std::string trash = data_home() + "/Trash";
    if (trash.front() != '/' || !ensure_private_directory(trash) ||
        !ensure_private_directory(trash + "/files") || !ensure_private_directory(trash + "/info"))
        return false;
    const std::string info_text = trash_info_text(path, local_time_now());
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const std::string entry = candidate_name(name, attempt);
        const std::string info = trash + "/info/" + entry + ".trashinfo";
        // The info file claims the name first, as other trash users expect.
        fd_guard fd(::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (!write_all(fd.get(), info_text)) {
            ::unlink(info.c_str());
            return false;
        }
        const std::string target = trash + "/files/" + entry;
        if (rename_if_free(path, target))
            return true;
        // Saved at once, as unlink may overwrite errno.
        const int failure = errno;
        ::unlink(info.c_str());
        // EEXIST means the files folder holds this name without a record having claimed it, so the
        // next candidate is tried; another error would not go away with a new name.
        if (failure != EEXIST)
            return false;
    }
    return false;
}

} // namespace platform
