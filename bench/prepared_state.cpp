/*
 * Puts the same files on the platform and on the disk, then lists both sides, pairs the two trees
 * and stores them in the client's databases with an event number and a task status. The steps
 * depend on their order: the remote folders must be on the disk before the local listing, and ids
 * must be mapped before files are matched, because folders are looked up by id. The database
 * singletons are disposed of last. Separately, the platform's recorded requests can be filtered
 * afterwards to see whether a client did any work on files.
 */
#include "bench/prepared_state.h"
#include "model/local_listing.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "api/apifunctions.h"
#include "api/platform_mapper.h"
#include "engine/FullSyncManager.h"
#include "model/FolderInfoCustom.h"
#include "model/RemoteEventEntity.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <unordered_map>

namespace clientbench {

namespace {

// Stops at the first folder that cannot be made; files written before it stay on the disk. A
// folder that already exists is not an error, so files can share one.
bool write_files(const std::string& root, const std::vector<bench_file>& files)
{
    for (const bench_file& file : files) {
        const std::filesystem::path path = root + "/" + file.path;
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
            std::fprintf(stderr, "cannot make %s\n", path.parent_path().c_str());
            return false;
        }
        ruvedtest::write_file(path.string(), file.content);
    }
    return true;
}

// What the first synchronisation leaves in the local tree for a file found
// with the same content on both sides, and the folder's cache marker on disk.
void match_files(FolderInfoCustom* local, const FolderInfoCustom* remote, const std::string& path)
{
    // Only a folder with a positive id gets a marker, named after that id: 42 gives
    // ".42.bcd_cache" inside the folder. This relies on the ids having been mapped.
    if (local->id > 0) {
        const std::string marker = path + "/." + std::to_string(local->id) + ".bcd_cache";
        // Without O_TRUNC an existing marker keeps its content. One that cannot be created is
        // passed over and the matching goes on.
        const int fd = ::open(marker.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    std::unordered_map<std::string, const FileInfoCustom*> files;
    for (const FileInfoCustom* file : remote->files)
        files.emplace(file->name, file);
    // Files are paired by name within one folder. A local file with no remote namesake keeps the
    // values of its listing.
    for (FileInfoCustom* file : local->files) {
        const auto found = files.find(file->name);
        if (found == files.end())
            continue;
        file->guid = found->second->guid;
        file->hash = found->second->hash;
        file->size = found->second->size;
        // Read from the file on the disk, while the three values above come from the platform's
        // entry.
        file->modification = genericfilesystem::get_modification_date(path + "/" + file->name);
    }
    std::unordered_map<long long, const FolderInfoCustom*> folders;
    for (const FolderInfoCustom* folder : remote->folders)
        folders.emplace(folder->id, folder);
    for (FolderInfoCustom* folder : local->folders) {
        // A folder whose id is not on the remote side is left out with everything below it.
        const auto found = folders.find(folder->id);
        if (found != folders.end())
            match_files(folder, found->second, path + "/" + folder->name);
    }
}

// Every folder of the remote tree on the disk, the empty spaces included, as
// the first synchronisation makes them.
void make_folders(const FolderInfoCustom* remote, const std::string& path)
{
    for (const FolderInfoCustom* folder : remote->folders) {
        const std::string below = path + "/" + folder->name;
        std::error_code error;
        std::filesystem::create_directories(below, error);
        make_folders(folder, below);
    }
}

bool write_caches(client_process& client)
{
    apifunctions api(client.platform().tls(), client.platform().host(), client.platform().port());
    api.set_token(client.token());
    // The spaces are named in the language the program itself would use.
    internationalizationmanager::get_instance()->load_static_langs();
    // Has to be set before the mapper loads the remote tree, because make_folders turns the names
    // in that tree into directories.
    internationalizationmanager::get_instance()->set_language(client.language());
    databasesynchronisation* db = databasesynchronisation::get_instance();
    const int task = client.task_id();
    PlatformMapper mapper(api);
    const std::unique_ptr<FolderInfoCustom> remote(mapper.load(db->getSyncFolders(task)));
    if (remote)
        make_folders(remote.get(), client.task_folder());
    // Listed after make_folders, so folders without files are in the local tree too. Without a
    // remote tree the disk is not listed at all.
    std::unique_ptr<FolderInfoCustom> local(remote ? local_listing::get_folder_infos(client.task_folder())
                                                   : nullptr);
    if (!remote || !local) {
        std::fprintf(stderr, "the trees could not be listed\n");
        return false;
    }
    local->name.clear();
    // Gives the local folders the ids that match_files uses for its markers and to find each
    // folder's counterpart.
    mapId(local.get(), remote.get());
    match_files(local.get(), remote.get(), client.task_folder());

    RemoteEventEntity start(RemoteEventEntity::Generated);
    // Asked once the files are on the platform, so the number stored covers their creation. A
    // value of 0 counts as a failure below.
    start.setEventId(api.get_actual_event_id());
    start.setTargetId(0);
    start.setParentId(0);
    start.setEventType(RemoteEventEntity::None);
    start.setTaskId(task);
    start.setStatus(true);
    // The chain stops at the first step that fails, and what was stored before it stays. The local
    // tree is stored with true as third argument, the remote one with false.
    const bool written = start.getEventId() != 0 && db->addEvent(start, false) &&
                         db->addTaskStatus(task, "none", true) &&
                         db->add_folder(local.get(), task, true, true, false) &&
                         db->add_folder(remote.get(), task, false, true, false);
    if (!written)
        std::fprintf(stderr, "the client's caches could not be written\n");
    return written;
}

bool is_sign_in(const ruvedtest::RecordedRequest& request)
{
    return request.target.rfind("/oauth2/token", 0) == 0 || request.target.rfind("/api/auth", 0) == 0;
}

} // namespace

bool prepare_synchronised(client_process& client, const std::vector<bench_file>& files)
{
    // A client that is not configured or already running is refused before anything is written.
    // The platform gets the files first, then the disk.
    if (!client.configured() || client.running() || !client.add_files(files) ||
        !write_files(client.sync_folder(), files))
        return false;
    // The result is kept rather than returned at once, so that both singletons are disposed of
    // after a failure too.
    const bool written = write_caches(client);
    // The program opens the databases itself.
    databasesynchronisation::dispose();
    configurationmanager::dispose();
    return written;
}

// Taking the number of requests recorded so far as `first` limits the answer to later ones; a
// number past the end gives an empty list.
std::vector<std::string> file_work_requests(client_process& client, std::size_t first)
{
    std::vector<std::string> out;
    const std::vector<ruvedtest::RecordedRequest> all = client.platform().requests();
    for (std::size_t i = first; i < all.size(); ++i) {
        const ruvedtest::RecordedRequest& request = all[i];
        const bool one_file =
            request.target.rfind("/api/file/", 0) == 0 || request.target.rfind("/api/hash/", 0) == 0;
        const bool reading = request.method == "GET" || request.method == "HEAD";
        // A request about one file is kept whatever its method, such as "GET
        // /api/file/7/download". A GET on another path, such as a folder listing, is dropped, and
        // so is a POST to "/oauth2/token".
        if (one_file || (!reading && !is_sign_in(request)))
            out.push_back(request.method + " " + request.target);
    }
    return out;
}

} // namespace clientbench
