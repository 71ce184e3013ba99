/*
 * Reads folders straight from the system calls and sorts entries by kind without following links.
 * list_disk_folder handles one level and list_disk_tree calls it again for each folder found, so
 * the rules on hidden entries and links hold at every depth. Results are appended to the caller's
 * containers, which are not cleared first.
 */
#include "engine/disk_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct dir_closer
{
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

bool list_disk_folder(const std::string& folder, disk_listing& out)
{
    // O_NOFOLLOW makes the open fail when the last component of the path is a link; links higher
    // up are still followed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // On success the stream owns the descriptor and closedir releases both; on failure the
    // descriptor is still ours and is closed by hand.
    const std::unique_ptr<DIR, dir_closer> dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        unsigned char type = entry->d_type;
        // Some file systems do not fill in the type, so it is asked for by name, relative to the
        // open folder.
        if (type == DT_UNKNOWN) {
            struct stat st = {};
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            // Sockets, pipes and devices are labelled DT_LNK here too, which simply makes the
            // tests below drop them.
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (name[0] == '.') {
            if (type == DT_REG && ends_with(name, ".bcd_cache"))
                out.markers.push_back(name);
            continue;
        }
        if (type == DT_DIR)
            out.folders.push_back(name);
        else if (type == DT_REG)
            out.files.push_back(name);
    }
    return true;
}

void list_disk_tree(const std::string& folder, std::vector<std::string>& out)
{
    disk_listing entries;
    if (!list_disk_folder(folder, entries))
        return;
    for (const std::string& name : entries.files)
        out.push_back(folder + "/" + name);
    for (const std::string& name : entries.folders) {
        const std::string path = folder + "/" + name;
        out.push_back(path);
        list_disk_tree(path, out);
    }
}

disk_kind disk_entry_kind(const std::string& path)
{
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0)
        return disk_kind::none;
    if (S_ISLNK(st.st_mode))
        return disk_kind::link;
    if (S_ISDIR(st.st_mode))
        return disk_kind::folder;
    return S_ISREG(st.st_mode) ? disk_kind::file : disk_kind::other;
}
