/*
 * Reports a sub-folder that has no cached counterpart. walkNewFolder goes down the new subtree,
 * announcing the folder first, then its files, then its sub-folders in the same way, and adds file
 * sizes to the totals shared with walk. For local folders in the newer interface, markerFolderId
 * takes the folder's id from a marker file on disk, with marker_id parsing the name.
 */
#include "engine/cache_compare.h"

#include "engine/EventManager.h"
#include "engine/enginelog.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/sync_filter.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct dir_closer
{
    // closedir also closes the descriptor given to fdopendir, so an explicit close is left to the
    // case where fdopendir fails.
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The id a marker name carries: the text from its second character up to
// its last "." (".4711.bcd_cache" gives 4711); 0 when it is not a number.
long long marker_id(const std::string& name)
{
    const std::size_t last_dot = name.rfind('.');
    if (last_dot == std::string::npos || last_dot < 1)
        return 0;
    // In ".4711.bcd_cache" the last dot is at 5, so the 4 characters from position 1 give "4711".
    // The first character is not checked.
    const std::string digits = name.substr(1, last_dot - 1);
    if (digits.empty() || digits.size() > 19)
        return 0;
    for (const char c : digits)
        if (c < '0' || c > '9')
            return 0;
    // Nineteen digits can still exceed a long long: 9999999999999999999 passes the tests above and
    // makes stoll throw, which the catch turns into 0.
    try {
        return std::stoll(digits);
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

long long cache_compare::markerFolderId(const std::string& directory)
{
    ++listings_;
    // A link is never entered: the folder must be the real one below the task.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const std::unique_ptr<DIR, dir_closer> dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return 0;
    }
    long long id = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.find(".bcd_cache") == std::string::npos)
            continue;
        bool regular = entry->d_type == DT_REG;
        // Some file systems leave the type unknown; the entry is then examined without following
        // links, so a link to a marker does not qualify.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st = {};
            regular = ::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(st.st_mode);
        }
        // Every qualifying entry overwrites the one before, as listed.
        if (regular)
            id = marker_id(name);
    }
    return id;
}

void cache_compare::walkNewFolder(FolderInfoCustom* folder, long long parent_id, walk_mode mode,
                                  const std::string& folder_path)
{
    if (folder == nullptr)
        return;
    const bool log = !mode.raw;
    long long folder_id = 0;
    if (mode.local) {
        // An ignored folder drops its whole subtree, without even an event for itself.
        if (sync_filter::is_ignored_folder_for_upload(folder_path))
            return;
        if (log)
            enginelog::info("[CCL] Un nouveau dossier a ete ajoute depuis que le cache a ete fait fina=\"" +
                            folder_path + "\"");
        // Listed once: the folder's own event and its files' share the id.
        if (!mode.raw)
            folder_id = markerFolderId(folder_path);
        // A new docs folder with marker id 4711 gives an Add for docs and one for docs/a.txt, both
        // with 4711, while a sub-folder reads its own marker. Raw walks keep 0, as raw events
        // carry no folder id.
        addLocal(folder_path, LocalEventEntity::Add, false, folder_id, mode);
    } else {
        if (sync_filter::is_ignored_folder_for_download(folder->name))
            return;
        addRemote(RemoteEventEntity::AddDir, folder->id, parent_id, mode);
    }

    for (FileInfoCustom* file : folder->files) {
        if (file == nullptr)
            continue;
        if (!mode.local) {
            if (sync_filter::is_ignored_file_for_download(file->name))
                continue;
            addRemote(RemoteEventEntity::AddFile, file->id, folder->id, mode);
            bytes_to_download += file->size;
            continue;
        }
        std::string path;
        if (!childPath(folder_path, file->name, path) || sync_filter::is_ignored_file_for_upload(path, false))
            continue;
        if (log)
            enginelog::info("[CCL] Un nouveau fichier a ete ajoute depuis que le cache a ete fait fina=\"" +
                            path + "\"");
        addFileToUpload(path, mode);
        addLocal(path, LocalEventEntity::Add, true, folder_id, mode);
        bytes_to_upload += file->size;
    }

    for (FolderInfoCustom* sub : folder->folders) {
        if (sub == nullptr)
            continue;
        std::string path;
        // Remote walks filter by name and report ids, so the path stays empty there.
        if (mode.local && !childPath(folder_path, sub->name, path))
            continue;
        walkNewFolder(sub, folder->id, mode, path);
    }
}
