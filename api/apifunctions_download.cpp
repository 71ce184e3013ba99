// Block downloads: a remote file rebuilt in a private temporary file from
// what the client already holds (a half-finished earlier attempt, the old
// local content, another local file with the same MD5) and the missing
// ranges, then moved onto the destination after a last conflict check.
#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/containers.h"
#include "MiscClasses/fileaccess.h"
#include "MiscClasses/folderrights.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/md5methods.h"
#include "MiscClasses/miscmethods.h"
#include "MiscClasses/serviceslot.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/apifunctions.h"
#include "api/blockdownloadengine.h"
#include "api/conflictcopy.h"
#include "api/privatefile.h"
#include "api/safe_transfer_timer.h"
#include "api/transfer_turn.h"
#include "model/brindlecovelocks.h"
#include "model/cache_services.h"
#include "model/folders_manager.h"
#include "model/internal_locks.h"
#include "model/placed_file.h"
#include "platform/fd_guard.h"
#include "platform/fs_event_stream.h"
#include "transfer/TransferBroadcast.h"
#include "transfer/blocklog.h"
#include "transfer/blockshandler.h"

#include <QElapsedTimer>
#include <QString>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const char* const download_function = "apifunctions::download_file_by_blocks()";

// The destination's local protection lifted for the scope.
class lifted_protection
{
public:
    explicit lifted_protection(const std::string& path) : path_(path)
    {
        brindlecovelocks::get_instance()->temporary_unlock(path_, true);
    }
    ~lifted_protection() { brindlecovelocks::get_instance()->temporary_unlock(path_, false); }
    lifted_protection(const lifted_protection&) = delete;
    lifted_protection& operator=(const lifted_protection&) = delete;

private:
    std::string path_;
};

// The mode a file the download creates gets: 0666 less the umask. Reading
// the umask costs a read of /proc; the client never changes it, so each
// thread reads it once (transfer threads start with each run of the client).
mode_t fresh_file_mode()
{
    thread_local const mode_t mode = static_cast<mode_t>(fileaccess::new_file_mode());
    return mode;
}

#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452
#endif

// Kernels before 6.6 lack fchmodat2: after its first ENOSYS only the open route is taken.
std::atomic<bool> mode_by_path{true};

// The mode set without following a link: one call where the kernel refuses
// a link itself (fchmodat2 with AT_SYMLINK_NOFOLLOW), else an open that
// refuses one. Any failure of the first takes the second, which decides.
bool give_mode(const std::string& file, mode_t mode)
{
    if (mode_by_path.load(std::memory_order_relaxed)) {
        if (::syscall(SYS_fchmodat2, AT_FDCWD, file.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0)
            return true;
        if (errno == ENOSYS)
            mode_by_path.store(false, std::memory_order_relaxed);
    }
    const platform::fd_guard fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return fd.get() >= 0 && ::fchmod(fd.get(), mode) == 0;
}

// A path held in the in-process lock registry until the scope ends.
class held_path
{
public:
    explicit held_path(const std::string& path) : path_(path) {}
    ~held_path()
    {
        if (held_)
            internal_locks::get_instance()->unlock(path_);
    }
    held_path(const held_path&) = delete;
    held_path& operator=(const held_path&) = delete;
    bool hold() { return held_ = internal_locks::get_instance()->lock(path_, internal_locks::download); }

private:
    std::string path_;
    bool held_ = false;
};

// A counter event for the client's own write at the destination, withdrawn
// when the scope ends without the write having been kept (exceptions included).
class counter_event
{
public:
    counter_event(int task_id, const std::string& path) : task_id_(task_id), path_(path)
    {
        if (const std::shared_ptr<cache_engine_service> engine = cache_engine_service_slot().get())
            engine->add_counter_event(task_id_, path_, cache_engine_service::addition);
    }
    ~counter_event()
    {
        if (!kept_)
            if (const std::shared_ptr<cache_engine_service> engine = cache_engine_service_slot().get())
                engine->remove_counter_event(task_id_, path_, cache_engine_service::addition);
    }
    counter_event(const counter_event&) = delete;
    counter_event& operator=(const counter_event&) = delete;
    // The write was recorded already through an announcement of the same
    // path made inside this one's scope (the final move's): one record stands
    // per path, and the first holds.
    void kept_inside() { kept_ = true; }
    // The write is done and stays: what it left is recorded with the announcement.
    void keep()
    {
        if (kept_)
            return;
        kept_ = true;
        if (const std::shared_ptr<cache_engine_service> engine = cache_engine_service_slot().get())
            engine->own_write_done(task_id_, path_);
    }
    // The same from the look taken at the path just after the write.
    void keep(const platform::path_look& look)
    {
        if (kept_)
            return;
        kept_ = true;
        if (const std::shared_ptr<cache_engine_service> engine = cache_engine_service_slot().get())
            engine->own_write_seen(task_id_, path_, look);
    }

private:
    int task_id_;
    std::string path_;
    bool kept_ = false;
};

// The folder a download is placed in, looked at just before the file goes
// there: a folder swapped for a link out of the task since the event was
// read must not carry the file outside. The check looks at the path's folder
// (the file's own name may be a link); a refusal is logged. The task's base
// the folder was found inside; empty when refused.
std::string placed_inside_task(int task_id, const std::string& path, long long file_id)
{
    std::string base = folders_manager::get_instance()->get_base_directory(task_id);
    if (!base.empty() && genericfilesystem::is_sub_path(base, path, false))
        return base;
    logger::warning_log("Destination hors du dossier de la tache, fichier=" + std::to_string(file_id));
    return std::string();
}

// The local files recorded with this content; none when the trees cannot tell.
std::list<std::string> local_copies(int task_id, const std::string& hash)
{
    try {
        return folders_manager::get_instance()->get_paths_by_hash(task_id, hash);
    } catch (tolvaneexception&) {
        return {};
    }
}

// A temporary file just made, removed when the scope ends unless kept.
class fresh_temporary
{
public:
    explicit fresh_temporary(std::string path) : path_(std::move(path)) {}
    ~fresh_temporary()
    {
        if (!path_.empty())
            privatefile::remove(path_);
    }
    fresh_temporary(const fresh_temporary&) = delete;
    fresh_temporary& operator=(const fresh_temporary&) = delete;
    void keep() { path_.clear(); }

private:
    std::string path_;
};

std::string id_text(long long id)
{
    return std::to_string(static_cast<unsigned long long>(id));
}

std::string percent_text(std::uint64_t total, std::uint64_t part)
{
    char text[32];
    std::snprintf(
        text, sizeof text, "%.2f",
        total == 0 ? 0.0 : miscmethods::get_percent(static_cast<double>(total), static_cast<double>(part)));
    return text;
}

void done(const std::string& path, const std::string& fetched, const std::string& size,
          const std::string& percent, const QElapsedTimer& elapsed)
{
    blocklog::translated(LoggingLevel::DEBUG, "TV2_DOWNLOAD_DONE", path, fetched, size, percent,
                         std::to_string(elapsed.elapsed()));
}

// The remote versions: whether one holds `hash`; null result when none can be read.
bool version_walk(const apifunctions& api, long long file_id, const std::string& hash, bool log_missing,
                  bool& found)
{
    const std::pair<ApiResponse, std::list<FileInfoCustom*>*> versions = api.get_file_versions(file_id);
    if (!versions.second)
        return false;
    std::unique_ptr<std::list<FileInfoCustom*>> list(versions.second);
    if (list->empty() && log_missing)
        logger::warning_log("[DCH] la liste de versions est vide, fichier=" + std::to_string(file_id));
    std::string missing;
    found = false;
    for (const FileInfoCustom* version : *list) {
        if (version && version->hash == hash) {
            found = true;
            break;
        }
        if (version && version->hash.empty())
            missing += (missing.empty() ? "" : ", ") + std::to_string(version->id);
    }
    if (!missing.empty() && log_missing)
        logger::warning_log("[DCH] hash de version manquant, fichier=" + std::to_string(file_id) +
                            " versions={ " + missing + " }");
    containers::free_container(*list);
    return true;
}

} // namespace

serviceslot<block_download_engine>& block_download_engine_slot()
{
    static serviceslot<block_download_engine> slot;
    return slot;
}

blockactionlist* block_download_engine::whole_file_actions(std::uint64_t)
{
    return nullptr;
}

int block_download_engine::build_new_file(fileaccess& target, const std::string& source,
                                          const std::string& destination, const std::string& md5,
                                          std::uint64_t size, const blockactionlist& actions,
                                          long long file_id, const apifunctions& api, transfertimer* timer,
                                          bool hide_transfer)
{
    target.close();
    return build_file(source, destination, md5, size, actions, file_id, api, timer, hide_transfer);
}

apifunctions::destination_look apifunctions::destination_look::at(const std::string& path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return {};
    return {true, S_ISREG(info.st_mode), static_cast<std::uint64_t>(info.st_size)};
}

uploadconflict apifunctions::handle_download_conflict(long long file_id, const std::string& path, int task_id,
                                                      const std::string& remote_hash,
                                                      const std::string& local_hash, bool check_version) const
{
    return download_conflict(destination_look::at(path), file_id, path, task_id, remote_hash, local_hash,
                             check_version);
}

uploadconflict apifunctions::download_conflict(const destination_look& look, long long file_id,
                                               const std::string& path, int task_id,
                                               const std::string& remote_hash, const std::string& local_hash,
                                               bool check_version) const
{
    uploadconflict result;
    // Nothing at the destination, or an empty file: nothing to compare nor
    // set aside, whatever the cache knows of the path (a file the cache
    // holds that is gone from the disk is only told apart by a type no
    // download reads). This spares the trees' lock to every new file.
    if (!look.exists || (look.regular && look.size == 0))
        return result;
    filepathinfosreturnvalue cached;
    try {
        cached = folders_manager::get_instance()->get_file_path_infos(task_id, path, false);
    } catch (tolvaneexception&) {
        result.type = uploadconflicttype::ManagerMissing;
        result.handled = false;
        return result;
    }
    const std::string hash = local_hash.empty() ? md5methods::hash(path) : local_hash;
    bool found = false;
    if (cached.status == 0) {
        if (hash.empty()) {
            logger::warning_log("[DCH] conflit : hash abstent, fichier=" + std::to_string(file_id) +
                                " chemin=\"" + path + "\"");
            result = {uploadconflicttype::HashFailed, false};
        } else if (hash != cached.hash && remote_hash == cached.hash) {
            // The platform still holds what was last synchronised: the disk's
            // content is a later edit, whose upload follows, and stays.
            return {uploadconflicttype::None, false};
        } else if (hash != cached.hash || check_version) {
            if (!version_walk(*this, file_id, hash, true, found))
                result = {uploadconflicttype::VersionsUnavailable, false};
            else
                result = {uploadconflicttype::FileModified, found};
        }
    } else {
        if (hash.empty()) {
            result = {uploadconflicttype::HashFailed, false};
        } else if (hash != remote_hash) {
            if (!version_walk(*this, file_id, hash, false, found))
                result = {uploadconflicttype::VersionsUnavailable, false};
            else
                result = {uploadconflicttype::FileCreated, found};
        }
    }
    if (found)
        blocklog::translated(LoggingLevel::WARN, "TV2_DOWNLOAD_CONFLICT_OLD_VERSION", id_text(file_id));
    if (result.handled || result.type > uploadconflicttype::PermissionDenied) {
        if (result.type > uploadconflicttype::PermissionDenied)
            blocklog::translated(LoggingLevel::WARN, "TV2_DOWNLOAD_CONFLICT", path,
                                 "Undetermined_" + std::to_string(result.type), std::string("false"));
        return result;
    }
    try {
        // Named only when a copy is really set aside: the name reads the language file.
        conflictcopy::move_aside(task_id, path, conflictcopy::suffix());
    } catch (tolvaneexception& e) {
        throw e.add_function_call("apifunctions::handle_download_conflict()");
    }
    blocklog::translated(
        LoggingLevel::INFO, "TV2_DOWNLOAD_CONFLICT", path,
        std::string(result.type == uploadconflicttype::FileCreated ? "FileCreated" : "FileModified"),
        std::string("false"));
    return result;
}

bool apifunctions::finalize_download(int task_id, long long file_id, const std::string& tmp_path,
                                     const std::string& path, const std::string& remote_hash,
                                     bool check_version, placed_file* placed) const
{
    const std::string base = placed_inside_task(task_id, path, file_id);
    if (base.empty())
        return false;
    const lifted_protection lift(path);
    counter_event counter(task_id, path);
    // What the move left, looked at once for the own-write record and for
    // the caller's record of the file.
    const auto in_place = [&] {
        const platform::path_look look = platform::path_look::at(path);
        counter.keep(look);
        if (placed != nullptr)
            *placed = placed_file{base, path, look};
        return true;
    };
    // Nothing at the destination is the usual case: the file takes a new
    // file's mode and the move that never replaces places it, with nothing
    // there to compare (the conflict check would find nothing either).
    const mode_t fresh = fresh_file_mode();
    bool given = give_mode(tmp_path, fresh);
    if (genericfilesystem::move_if_free(tmp_path, path)) {
        if (!given)
            logger::error_log("[API] fina=\"" + path + "\" Droits du fichier telecharge non appliques");
        return in_place();
    }
    // Taken (or on another file system). One look, links not followed, read
    // before a conflict may set the local file aside: the mode the download
    // leaves (the replaced file's, so a script stays executable, else a new
    // file's) and what the conflict check needs; only a link is looked at
    // again, followed.
    struct stat info
    {
    };
    const bool present = ::lstat(path.c_str(), &info) == 0;
    const mode_t mode = present && S_ISREG(info.st_mode) ? (info.st_mode & 0777) : fresh;
    destination_look look;
    if (present && S_ISLNK(info.st_mode))
        look = destination_look::at(path);
    else if (present)
        look = {true, S_ISREG(info.st_mode), static_cast<std::uint64_t>(info.st_size)};
    uploadconflict conflict;
    try {
        conflict = download_conflict(look, file_id, path, task_id, remote_hash, "", check_version);
    } catch (tolvaneexception& e) {
        throw e.add_function_call(download_function);
    }
    if (!conflict.handled)
        return false;
    if (!given || mode != fresh)
        given = give_mode(tmp_path, mode);
    if (!given)
        logger::error_log("[API] fina=\"" + path + "\" Droits du fichier telecharge non appliques");
    GenericFSError error = 0;
    if (genericfilesystem::move(tmp_path, path, error))
        return in_place();
    blocklog::translated(LoggingLevel::ERROR, "TV2_DOWNLOAD_FILE_MOVE_ERROR", path, tmp_path, path);
    return false;
}

int apifunctions::download_file_by_blocks(const std::string& path, const FileInfoCustom* file, int task_id,
                                          bool check_version, bool hide_transfer) const
{
    return download_file_by_blocks(path, file, task_id, check_version, hide_transfer,
                                   filesystem::get_downloads_tmp_folder());
}

int apifunctions::download_file_by_blocks(const std::string& path, const FileInfoCustom* file, int task_id,
                                          bool check_version, bool hide_transfer,
                                          const std::string& tmp_folder, placed_file* placed) const
{
    TransferBroadcast::getInstance()->setTransferSize(QString::fromStdString(path), file->size);
    const std::string tmp = tmp_folder + std::to_string(file->id);
    QElapsedTimer elapsed;
    elapsed.start();
    held_path held(tmp);
    if (!held.hold()) {
        blocklog::translated(LoggingLevel::WARN, "TV2_DOWNLOAD_FILE_INTERNAL_LOCKED", id_text(file->id));
        return downloadresult::TemporaryBusy;
    }
    if (placed_inside_task(task_id, path, file->id).empty())
        return downloadresult::Failed;
    std::string local_hash;
    uploadconflict conflict;
    try {
        const lifted_protection lift(path);
        // One look serves the hash and the check: nothing there, nothing to hash.
        const destination_look look = destination_look::at(path);
        if (look.exists)
            local_hash = md5methods::hash(path);
        conflict =
            download_conflict(look, file->id, path, task_id, file->hash.str(), local_hash, check_version);
    } catch (tolvaneexception& e) {
        throw e.add_function_call(download_function);
    }
    if (!conflict.handled && conflict.type == uploadconflicttype::None) {
        logger::log("[DCH] Fichier local modifie depuis la derniere synchronisation, il est garde, "
                    "fichier=" +
                    std::to_string(file->id));
        privatefile::remove(tmp); // an earlier attempt's, if any
        return downloadresult::NotNeeded;
    }
    if (!conflict.handled) {
        logger::warning_log("Conflit detecte en debut de telechargement, fichier=" +
                            std::to_string(file->id));
        return downloadresult::ConflictAtStart;
    }
    if (!local_hash.empty() && local_hash == file->hash) {
        privatefile::remove(tmp); // an earlier attempt's, if any
        blocklog::translated(LoggingLevel::INFO, "TV2_DOWNLOAD_NOT_NEEDED", path);
        return downloadresult::NotNeeded;
    }
    try {
        if (file->size == 0)
            return empty_download(path, file, task_id, check_version, elapsed);
        // Without a local copy of the content to try first, making the
        // temporary file tells whether an earlier attempt left one to resume.
        const std::list<std::string> same = local_copies(task_id, file->hash.str());
        fileaccess created;
        const fileaccess_closer close_created(created);
        bool resume = false;
        bool fresh = false;
        if (same.empty())
            fresh = privatefile::create_new(tmp, created, resume);
        else
            resume = privatefile::exists(tmp);
        if (!resume && !same.empty()) {
            const int copied = copy_download(path, file, task_id, check_version, tmp, elapsed, same, placed);
            if (copied >= 0)
                return copied;
        }
        return block_download(path, file, task_id, check_version, hide_transfer, tmp, resume, local_hash,
                              elapsed, placed, created, fresh);
    } catch (tolvaneexception& e) {
        throw e.add_function_call(download_function);
    }
}

int apifunctions::empty_download(const std::string& path, const FileInfoCustom* file, int task_id,
                                 bool check_version, const QElapsedTimer& elapsed) const
{
    if (placed_inside_task(task_id, path, file->id).empty())
        return downloadresult::Failed;
    const lifted_protection lift(path);
    if (!handle_download_conflict(file->id, path, task_id, file->hash.str(), "", check_version).handled) {
        logger::warning_log("Conflit detecte en cours de telechargement, fichier=" +
                            std::to_string(file->id));
        return downloadresult::Failed;
    }
    if (!fake_download(file->id))
        return downloadresult::Failed;
    counter_event counter(task_id, path);
    bool emptied = false;
    {
        const brinx::ntfs::tmp_rights_change rights(genericfilesystem::get_parent(path), true, true, true);
        emptied = privatefile::empty_destination(path);
    }
    if (!emptied) {
        blocklog::translated(LoggingLevel::ERROR, "TV2_DOWNLOAD_FILE_CLEAR_FILE_ERROR", id_text(file->id));
        return downloadresult::Failed;
    }
    counter.keep();
    done(path, "0", "0", "100", elapsed);
    return downloadresult::Done;
}

int apifunctions::copy_download(const std::string& path, const FileInfoCustom* file, int task_id,
                                bool check_version, const std::string& tmp, const QElapsedTimer& elapsed,
                                const std::list<std::string>& same, placed_file* placed) const
{
    if (same.empty())
        return -1;
    if (!fake_download(file->id))
        return downloadresult::Failed;
    for (const std::string& candidate : same) {
        // The copy is installed only when it really holds the remote content.
        if (!privatefile::copy(candidate, tmp) || md5methods::hash(tmp) != file->hash) {
            privatefile::remove(tmp);
            continue;
        }
        counter_event counter(task_id, path);
        if (finalize_download(task_id, file->id, tmp, path, file->hash.str(), check_version, placed)) {
            counter.kept_inside();
            done(path, "0", std::to_string(file->size), "0", elapsed);
            return downloadresult::Done;
        }
        privatefile::remove(tmp);
    }
    return -1;
}

int apifunctions::block_download(const std::string& path, const FileInfoCustom* file, int task_id,
                                 bool check_version, bool hide_transfer, const std::string& tmp, bool resume,
                                 const std::string& local_hash, const QElapsedTimer& elapsed,
                                 placed_file* placed, fileaccess& created, bool fresh) const
{
    // A temporary file made for this download goes again when it stops
    // before the bytes are built: a later attempt would resume from it.
    fresh_temporary made(fresh ? tmp : std::string());
    counter_event counter(task_id, path);
    const std::shared_ptr<block_download_engine> engine = block_download_engine_slot().get();
    const bool from_old = !resume && !local_hash.empty();
    std::unique_ptr<blockactionlist, void (*)(blockactionlist*)> actions(nullptr, &free_action_list);
    // Nothing of the file is held: the platform's block digests would only
    // tell that every block travels.
    if (engine && !resume && !from_old)
        actions.reset(engine->whole_file_actions(file->size));
    if (!actions) {
        std::unique_ptr<md5hashlist> local;
        if (resume) {
            local.reset(blockshandler::get_master_blocks_md5(tmp));
        } else if (!local_hash.empty()) {
            const lifted_protection lift(path);
            local.reset(blockshandler::get_master_blocks_md5(path));
        } else {
            local.reset(new md5hashlist());
        }
        if (!local) {
            blocklog::translated(LoggingLevel::ERROR, "TV2_DOWNLOAD_FILE_MD5_BLOCKS_ERROR", id_text(file->id),
                                 std::string("depuis le fichier local/temporaire"));
            return downloadresult::Failed;
        }
        std::unique_ptr<md5hashlist> remote;
        try {
            remote.reset(get_md5_hashes(file->id));
        } catch (tolvaneexception&) {
            blocklog::translated(LoggingLevel::ERROR, "TV2_DOWNLOAD_FILE_MD5_BLOCKS_ERROR", id_text(file->id),
                                 std::string("par l'api"));
            throw;
        }
        if (!remote) {
            blocklog::translated(LoggingLevel::ERROR, "TV2_DOWNLOAD_FILE_MD5_BLOCKS_ERROR", id_text(file->id),
                                 std::string("par l'api"));
            return downloadresult::Failed;
        }
        try {
            if (engine && from_old)
                actions.reset(engine->generate_missing_parts_actions(*remote, *local, path, file->size,
                                                                     file->id, *this));
            else if (engine)
                actions.reset(
                    engine->generate_download_actions(*local, *remote, tmp, file->size, file->id, *this));
        } catch (tolvaneexception&) {
            logger::error_log(resume     ? "[API] Erreur dans generate_download_actions"
                              : from_old ? "[API] Erreur dans generate_missing_parts_actions"
                                         : "[API] Erreur dans generate_download_actions 2");
            blocklog::translated(LoggingLevel::ERROR, "TV2_DOWNLOAD_FILE_GENERATE_DOWNLOAD_ACTIONS_ERROR",
                                 id_text(file->id));
            throw;
        }
    }
    if (!actions) {
        logger::error_log("[API] Erreur blockaction = 0");
        blocklog::translated(LoggingLevel::ERROR, "TV2_DOWNLOAD_FILE_GENERATE_DOWNLOAD_ACTIONS_ERROR",
                             id_text(file->id));
        return downloadresult::Failed;
    }
    // A new temporary file is written through the descriptor that created it.
    made.keep();
    if (!resume && !fresh && !privatefile::create_open(tmp, created)) {
        blocklog::translated(LoggingLevel::ERROR, "TV2_DOWNLOAD_CREATE_TMP_FILE_ERROR", id_text(file->id));
        return downloadresult::Failed;
    }
    if (!transfer_turn::take()) {
        if (!resume)
            privatefile::remove(tmp);
        return downloadresult::Interrupted;
    }
    std::uint64_t fetched = 0;
    for (const blockactionbase* action : *actions)
        if (action && action->get_type() == blockactionbase::ADD)
            fetched += static_cast<const baaddblock*>(action)->length;
    safe_transfer_timer timer(task_id, path, fetched, 0);
    int built = block_download_engine::InvalidArguments;
    try {
        std::unique_ptr<lifted_protection> lift(from_old ? new lifted_protection(path) : nullptr);
        const std::string& source = from_old ? path : tmp;
        built = resume ? engine->build_file(source, tmp, file->hash.str(), file->size, *actions, file->id,
                                            *this, &timer, hide_transfer)
                       : engine->build_new_file(created, source, tmp, file->hash.str(), file->size, *actions,
                                                file->id, *this, &timer, hide_transfer);
    } catch (tolvaneexception&) {
        privatefile::remove(tmp);
        throw;
    }
    // The bytes are in: checking them and putting the file in place need no turn.
    transfer_turn::give_back();
    if (built != block_download_engine::Built) {
        blocklog::translated(LoggingLevel::ERROR, "TV2_DOWNLOAD_FILE_BUILD_FILE_ERROR", id_text(file->id));
        return built == block_download_engine::Md5Mismatch ? downloadresult::ChecksumMismatch
                                                           : downloadresult::Failed;
    }
    if (!finalize_download(task_id, file->id, tmp, path, file->hash.str(), check_version, placed))
        return downloadresult::Failed;
    counter.kept_inside();
    done(path, std::to_string(fetched), std::to_string(file->size), percent_text(file->size, fetched),
         elapsed);
    return downloadresult::Done;
}

bool apifunctions::download_file(const std::string& path, long long file_id, const std::string& hash,
                                 delete_option::delete_option) const
{
    logger::log("download_file called (deprecated)");
    const std::string local = md5methods::hash(path);
    bool ok = true;
    if (local.empty() || local != hash)
        ok = api_client.download_file("/api/file/" + std::to_string(file_id) + "/download", path);
    internal_locks::get_instance()->unlock(path);
    return ok;
}
