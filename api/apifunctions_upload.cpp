// Block uploads: the platform's check of a file about to be sent, the block
// upload over the transfer client with its resume, and the end of a task.
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/miscmethods.h"
#include "MiscClasses/threadinterruptions.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/apifunctions.h"
#include "api/conflictcopy.h"
#include "api/http_status_map.h"
#include "api/jsonparsing.h"
#include "api/jsonwriter.h"
#include "api/runtimecontext.h"
#include "api/uploadseams.h"
#include "http/fileanswerparser.h"
#include "model/cache_services.h"
#include "model/folders_manager.h"
#include "model/internal_locks.h"
#include "transfer/blocklog.h"
#include "transfer/blockplatform.h"
#include "transfer/blockshandler.h"
#include "transfer/blockupload.h"
#include "transfer/md5resume.h"
#include "transfer/uploadcache.h"

#include <QElapsedTimer>
#include <memory>
#include <optional>

namespace {

const char* const upload_function = "apifunctions::upload_file_by_blocks()";

std::string sent_percent_text(std::uint64_t part, std::uint64_t total)
{
    char text[32];
    // An empty total is raised to 1 so that the percentage is never taken of zero. The part is not
    // capped here, and it counts the request body, not just file content.
    std::snprintf(text, sizeof text, "%.2f",
                  miscmethods::get_percent(static_cast<double>(std::max<std::uint64_t>(total, 1)),
                                           static_cast<double>(part)));
    return text;
}

// The block upload's platform calls, over one API client and its transfer client.
// A new file whose name another member took since the conflict check goes
// aside as a conflict copy; false when it could not be moved.
bool move_new_file_aside(int task_id, const std::string& path)
{
    const bool moved = conflictcopy::move_aside(task_id, path, conflictcopy::suffix());
    blocklog::translated(LoggingLevel::WARN, "TV2_UPLOAD_CONFLICT", path, std::string("FileCreated"),
                         std::string(moved ? "true" : "false"));
    return moved;
}

// Carries out blockupload's requests and remembers what blockupload's result cannot hold: the
// platform's file record, the body size, the reason of a failure and whether an exception was
// raised here. upload_file_by_blocks reads these once the upload is over, so one object serves one
// upload. Both references must outlive it.
class api_block_platform : public block_platform
{
public:
    api_block_platform(const apifunctions& api, block_http_client& sender) : api_(api), sender_(sender) {}

    uploadcheck* check_file_state(const std::string& name, const std::string& md5, std::uint64_t size,
                                  std::int64_t parent_id, const std::string& task_key) override
    {
        unsigned int status = 0;
        const std::unique_ptr<filecheckresult> result(
            api_.check_file_state(name, md5, size, parent_id, task_key, &status));
        // No result means that the platform gave no usable state. The status is filled in even
        // then, and is turned into the failure that the caller of the upload gets to see.
        if (!result) {
            logger::error_log("[API] Erreur lors de la requete de verification de l'etat du fichier");
            failure_ = transfer_failure_for_status(status);
            return nullptr;
        }
        std::unique_ptr<uploadcheck> check(new uploadcheck());
        switch (result->state) {
        case filecheckstate::Exists:
            check->status = uploadcheck::EXISTS;
            // The record is kept aside for release_file: with EXISTS nothing need be sent, and
            // this is then the file the upload returns.
            present_ = std::move(result->file);
            break;
        case filecheckstate::Resume:
            check->status = uploadcheck::RESUME;
            // The length is stored twice: blockupload resumes from check->received, while
            // received_ lets resume_task work out the full body size later.
            check->received = received_ = result->length;
            break;
        case filecheckstate::Delta:
            // A delta means that the platform holds a file of this name. If it had none at the
            // conflict check, the file belongs to someone else, and sending our blocks would put a
            // new version over it.
            if (new_file_)
                return name_taken_meanwhile();
            check->status = uploadcheck::DELTA;
            check->hashes = *result->hashes;
            check->file_id = result->file->id;
            // A chance to stop before any block is sent. The check is still held by its
            // unique_ptr, so it is freed if this call leaves by an exception.
            threadinterruptions::get_instance()->should_i_stop();
            break;
        case filecheckstate::Absent:
            check->status = uploadcheck::ABSENT;
            threadinterruptions::get_instance()->should_i_stop();
            break;
        case filecheckstate::Forbidden:
            // refuse does not return, which is why this case and those like it need no break and
            // cannot run into the next one.
            refuse(6, "check_file_state permission denied");
        case filecheckstate::Locked:
            refuse(9, "check_file_state remote element locked");
        case filecheckstate::InsufficientStorage:
            // Set by hand because refuse cannot attach the file size; without the flag the outer
            // handler would add the function name to an exception that already has it.
            own_exception_ = true;
            throw tolvaneexception(10, "check_file_state insufficient remote storage", upload_function)
                .add_data<unsigned long>("ex_file_size", size);
        case filecheckstate::InvalidName:
            refuse(11, "check_file_state invalid remote name");
        default:
            return nullptr;
        }
        return check.release();
    }

    signaturetable* get_xor_and_md5_sigs(std::int64_t file_id,
                                         const std::vector<std::uint32_t>& masters) override
    {
        return api_.get_xor_and_md5_sigs(file_id, masters);
    }

    bool upload_file_by_blocks(int task_id, const std::string& path, const std::string& request_path,
                               blockrequest* header, blockrequest* copies, blockactionlist* actions) override
    {
        // These intervals serve only to measure the body. They are freed before the send, which
        // gets the actions themselves and not this list.
        const std::vector<blockinterval*> intervals = blockshandler::get_intervals_from_add_blocks(*actions);
        body_size_ = block_http_client::content_length_of(header, copies, intervals);
        std::vector<blockinterval*> owned = intervals;
        free_intervals(owned);
        uploaded_.reset(
            sender_.upload_file_by_blocks(task_id, path, request_path, nullptr, header, copies, actions));
        return sent();
    }

    bool resume_task(int task_id, const std::string& path, const std::string& request_path,
                     std::uint64_t offset, std::vector<blockinterval*>* intervals,
                     std::uint64_t remaining) override
    {
        // The request carries only the remaining bytes, while the size reported is that of the
        // whole body: 6000 received and 4000 remaining give 10000.
        body_size_ = received_ + remaining;
        uploaded_.reset(
            sender_.resume_task(task_id, path, request_path, nullptr, offset, intervals, remaining));
        return sent();
    }

    bool delete_task(const std::string& task_key) override { return api_.delete_task(task_key); }

    // A file the platform had no entry for when the conflicts were checked.
    void expect_new_file(const std::string& path, int task_id)
    {
        new_file_ = path;
        task_id_ = task_id;
    }

    // Sends the file without blocks. With file_id 0 an entry is created first, and its id is then
    // used for the content; any other id is modified directly. True means that uploaded_ holds a
    // record whose hash equals md5. On false, failure_ gives the reason where a request of this
    // upload set one.
    bool upload_whole_file(const std::string& path, const std::string& name, const std::string& md5,
                           std::int64_t parent_id, std::int64_t file_id) override
    {
        if (file_id == 0) {
            // The entry first; it holds the content at once when the platform knows the digest.
            bool made = false;
            const std::pair<FileInfoCustom*, ApiResponse> created =
                api_.create_empty_file(name, parent_id, md5, &made);
            std::unique_ptr<FileInfoCustom> entry(created.first);
            if (!entry) {
                failure_ = created.second;
                return false;
            }
            // The creation can succeed and still hand back an entry that was there before; made is
            // what tells the two apart. Where the platform was already known to have a file, the
            // result is plainly false.
            if (!made) {
                // Another member's file, made since the check: neither
                // recorded as ours nor given our content.
                if (new_file_)
                    name_taken_meanwhile();
                return false;
            }
            // The new entry already has the wanted digest, so the content need not travel and
            // modify_file is skipped.
            if (entry->hash == md5) {
                uploaded_ = std::move(entry);
                return true;
            }
            file_id = entry->id;
        }
        uploaded_.reset(api_.modify_file(path, file_id));
        // A record with another digest does not describe the local content. It is dropped, so that
        // the upload counts as failed instead of returning it as the result.
        if (uploaded_ && uploaded_->hash != md5)
            uploaded_.reset();
        return sent();
    }

    // The record the platform gave: the uploaded file, or the one it already had.
    FileInfoCustom* release_file() { return uploaded_ ? uploaded_.release() : present_.release(); }
    std::uint64_t body_size() const { return body_size_; }
    bool own_exception() const { return own_exception_; }
    // Why the upload gave no file, when a request of it failed.
    ApiResponse failure() const { return failure_; }

private:
    // A send that stopped without an answer (cut, time-out) leaves the
    // platform's task for a resume.
    bool sent()
    {
        // This replaces any earlier reason, so it must run only after a request that was meant to
        // deliver the final record.
        if (!uploaded_)
            failure_ = ApiResponse::NoAnswer;
        return uploaded_ != nullptr;
    }

    // Another member made a file of that name since the conflict check: its
    // content stays, ours goes aside as a conflict copy (sent as a new
    // version it would have hidden theirs).
    uploadcheck* name_taken_meanwhile()
    {
        // Never gives a check: it returns null when the file could not be moved, and otherwise
        // throws type 5. The order matters, since the exception tells the caller that the local
        // file has already gone aside.
        if (!move_new_file_aside(task_id_, *new_file_))
            return nullptr;
        refuse(5, "check_file_state name taken since the conflict check");
    }

    [[noreturn]] void refuse(int type, const char* message)
    {
        // The flag must be set before the throw: the handler in upload_file_by_blocks reads it to
        // tell these exceptions from those raised deeper in the transfer.
        own_exception_ = true;
        throw tolvaneexception(type, message, upload_function);
    }

    const apifunctions& api_;
    block_http_client& sender_;
    // Filled by the state check, while uploaded_ is filled by a send; release_file prefers
    // uploaded_, so a record from an actual send wins.
    std::unique_ptr<FileInfoCustom> present_;
    std::unique_ptr<FileInfoCustom> uploaded_;
    std::uint64_t received_ = 0;
    std::uint64_t body_size_ = 0;
    bool own_exception_ = false;
    ApiResponse failure_ = ApiResponse::OtherError;
    // Doubles as a flag: it is set only through expect_new_file, and while it is empty a file
    // found on the platform is treated as the known one.
    std::optional<std::string> new_file_;
    int task_id_ = 0;
};

// Both cache paths registered for the whole upload, released (offsets first) on every exit.
class cache_locks
{
public:
    cache_locks(const std::string& header, const std::string& offsets) : header_(header), offsets_(offsets) {}
    // Only locks this object obtained are released. If the offsets lock fails after the header
    // lock was taken, the header is still freed here, and an entry held by another upload is left
    // alone. Copying is disabled because a copy would unlock the same paths twice.
    ~cache_locks()
    {
        if (offsets_locked_)
            internal_locks::get_instance()->unlock(offsets_);
        if (header_locked_)
            internal_locks::get_instance()->unlock(header_);
    }
    cache_locks(const cache_locks&) = delete;
    cache_locks& operator=(const cache_locks&) = delete;

    // True only when both paths are locked. On false the object may still hold the header lock
    // until it is destroyed, so the caller has to give up the upload and let it go out of scope.
    bool lock(const std::string& path, const std::string& folder)
    {
        header_locked_ = internal_locks::get_instance()->lock(header_, internal_locks::upload);
        if (!header_locked_) {
            logger::error_log("[API] fina=\"" + path + "\" foid=" + folder +
                              " : impossible de verouiller le cache des headers lors de l'envoi");
            return false;
        }
        offsets_locked_ = internal_locks::get_instance()->lock(offsets_, internal_locks::upload);
        if (!offsets_locked_)
            logger::error_log("[API] fina=\"" + path + "\" foid=" + folder +
                              " : impossible de verouiller le cache des offsets lors de l'envoi");
        return offsets_locked_;
    }

private:
    std::string header_;
    std::string offsets_;
    bool header_locked_ = false;
    bool offsets_locked_ = false;
};

const char* conflict_name(int type)
{
    switch (type) {
    case uploadconflicttype::FileCreated:
        return "FileCreated";
    case uploadconflicttype::FileModified:
        return "FileModified";
    case uploadconflicttype::FileDeleted:
        return "FileDeleted";
    case uploadconflicttype::PaymentRequired:
        return "PaymentRequired";
    default:
        // Null stands for a type without a name; the caller then logs "Undetermined_" with the
        // number.
        return nullptr;
    }
}

// Moves the local file to the trash when the folder may only be read.
void trash_read_only(const std::string& path)
{
    // A failed move is only logged: the caller throws its rights exception either way.
    if (!genericfilesystem::delete_file_or_folder(path, true, false))
        logger::log("[DBG] fina=\"" + path +
                    "\" n'a pas pu etre supprime alors que l'utilisateur est en lecture seul sur ce dossier "
                    "distant");
}

// The folder may only be read: the platform's file replaces the local one
// (a hidden download is queued), or the local file goes to the trash.
[[noreturn]] void read_only_folder(const apifunctions& api, const std::string& path, long long parent_id,
                                   int task_id)
{
    logger::log(
        "[DBG] fina=\"" + path +
        "\" sera ecrase car il a ete modifie alors que l'utilisateur est en lecture seul sur ce dossier "
        "distant. Un evenement de telechargement va etre genere");
    long long root = 0;
    std::string base;
    // An unknown base directory does not end the handling. The lookup goes on with whatever was
    // set so far, and if it finds no file the local one goes to the trash.
    try {
        root = folders_manager::get_instance()->get_base_directory_id(task_id, true);
        base = folders_manager::get_instance()->get_base_directory(task_id);
    } catch (tolvaneexception&) {
    }
    const std::pair<FileInfoCustom*, ApiResponse> remote =
        api.get_file_by_path(root, genericfilesystem::remove_base_from_absolute_path(base, path));
    const std::unique_ptr<FileInfoCustom> file(remote.first);
    const std::shared_ptr<cache_engine_service> engine = cache_engine_service_slot().get();
    // All three are needed: a remote record to fetch, a successful answer and a running engine to
    // queue the event. If one is missing, no download could replace the local file, so it is
    // trashed instead.
    if (file && remote.second == ApiResponse::Ok && engine) {
        RemoteEventEntity event(RemoteEventEntity::Generated);
        event.setTargetId(file->id);
        event.setParentId(parent_id);
        event.setTaskId(task_id);
        event.setPriority(true);
        event.setDisplayNotification(false);
        // The local file differs from the platform's by definition here; the event is marked so
        // that this difference is not handled as a conflict.
        event.setIgnoreConflict(true);
        event.setHideEvent(true);
        event.setEventType(RemoteEventEntity::AddFile);
        engine->add_priority_remote_event(event);
    } else {
        trash_read_only(path);
    }
    // Thrown after the download and after the trash alike, so the upload never continues from
    // here.
    throw tolvaneexception(7, "Probleme de droit", upload_function);
}

// The platform's answer names a real file: an id, and a name where asked.
bool identified(const FileInfoCustom* file, bool with_name)
{
    if (file == nullptr)
        return false;
    // An id of 0 or below is not accepted. The name is optional because a delta answer is used
    // only for its file id.
    if (file->id > 0 && (!with_name || !file->name.empty()))
        return true;
    logger::error_log(
        "[API] check_file_state - Fichier sans identifiant ou sans nom dans la reponse, ignore");
    return false;
}

} // namespace

// Asks the platform what it has for this file and maps the status to a state: 200 is Exists, 206
// Resume with the length received, 210 Delta with the file and its block hashes, and five refusals
// or absences come from the table below. Null means an unknown status or an answer without the
// data its state needs. The caller owns the result and may count on file, length or hashes being
// present for the states that carry them.
filecheckresult* apifunctions::check_file_state(const std::string& name, const std::string& md5,
                                                std::uint64_t size, long long parent_id,
                                                const std::string& task_key, unsigned int* status) const
{
    jsonwriter writer;
    writer.add_string("md5", md5);
    writer.add_string("task", task_key);
    writer.add_string("parentFolder",
                      std::to_string(FolderInfoCustom::isVirtualFolder(parent_id) ? 0 : parent_id));
    writer.add_string("name", name);
    writer.add_string("size", std::to_string(size));
    const std::string body = writer.get_json();
    std::unique_ptr<http_response> response(call(http_client::POST, "/api/sync/check", body));
    // Written before the body is examined, so the caller has the status even when the answer is
    // rejected and null is returned.
    if (status)
        *status = response->http_code;
    std::unique_ptr<filecheckresult> result(new filecheckresult());
    const unsigned int code = response->http_code;
    if (code == 200) {
        result->state = filecheckstate::Exists;
        result->file.reset(jsonparsing::get_file_infos_from_file_check(response->body));
        // A file without name or id is not a file: refused, as in the listings.
        if (!identified(result->file.get(), true))
            return nullptr;
        return result.release();
    }
    if (code == 206) {
        result->state = filecheckstate::Resume;
        result->length = jsonparsing::get_task_current_length(response->body);
        // A resume from 0 would have nothing to continue, so a missing or zero length is treated
        // as an unusable answer.
        return result->length == 0 ? nullptr : result.release();
    }
    if (code == 210) {
        result->state = filecheckstate::Delta;
        result->file.reset(jsonparsing::get_file_infos_from_file_check(response->body));
        result->hashes.reset(jsonparsing::get_md5_hashes(response->body));
        // Both parts are required, since the caller reads file->id and *hashes without testing
        // them. If either is missing, the unique_ptr frees the rest.
        return identified(result->file.get(), false) && result->hashes ? result.release() : nullptr;
    }
    namespace check = filecheckstate;
    // The optional separates a known refusal from an unexpected status: 404 gives Absent, while
    // 500 gives nullopt and ends in the error log below with the request and the answer.
    const std::optional<check::filecheckstate> refused = read_status<std::optional<check::filecheckstate>>(
        code,
        {{404, check::Absent},
         {403, check::Forbidden, "[API] (403) check_file_state - Droits insuffisants"},
         {423, check::Locked,
          "[API] (423) check_file_state - Le fichier distant est verrouille par quelqu'un d'autre."},
         {507, check::InsufficientStorage, "[API] (507) check_file_state - Probleme de quota/espace."},
         {422, check::InvalidName,
          "[API] (422) check_file_state - Le nom du fichier distant contient un caractere invalides"}},
        std::nullopt, std::string(), "[API] check_file_state - Erreur inconnu");
    if (!refused) {
        blocklog::translated(LoggingLevel::ERROR, "TV2_REMOTEFILE_STATE_ERROR", body, std::to_string(code),
                             response->body);
        return nullptr;
    }
    result->state = *refused;
    return result.release();
}

bool apifunctions::delete_task(const std::string& task_key) const
{
    std::unique_ptr<http_response> response(call(http_client::DELETE, "/api/sync/upload/" + task_key));
    // Only 204 counts as deleted; a task the platform no longer knows is reported as false.
    return response->http_code == 204;
}

// Sends one local file and returns the platform's record, which the caller owns. Conflicts are
// settled first, then the digests are taken; an empty file is simply created, and other files go
// through blockupload under the two cache locks. Null means failure, with the reason in *failure
// where one is given. Refusals and handled conflicts leave as tolvaneexception instead, and
// *failure is then not written, so callers must be ready for both.
FileInfoCustom* apifunctions::upload_file_by_blocks(const std::string& path, long long parent_id, int task_id,
                                                    bool check_version, ApiResponse* failure) const
{
    const auto failed = [failure](ApiResponse why) -> FileInfoCustom* {
        if (failure)
            *failure = why;
        return nullptr;
    };
    QElapsedTimer elapsed;
    elapsed.start();
    if (FolderInfoCustom::isVirtualFolder(parent_id))
        parent_id = 0;
    std::string md5;
    uploadconflict conflict;
    try {
        // May also fill in md5, in which case the file is not hashed a second time further down.
        conflict = handle_upload_conflict(path, task_id, md5, check_version);
    } catch (tolvaneexception& e) {
        throw e.add_function_call(upload_function);
    }
    if (conflict.type == uploadconflicttype::PermissionDenied)
        throw tolvaneexception(6, "Probl?me de droits", upload_function);
    // For these extensions a remote deletion does not stop the upload: the conflict is cleared and
    // the file is sent as if there had been none. The test is case-sensitive and matches anywhere
    // in the extension.
    if (conflict.type == uploadconflicttype::FileDeleted &&
        genericfilesystem::get_file_extension(path).find("4S") != std::string::npos) {
        logger::log("[DBG] Conflit FileDeleted desactive fpath=\"" + path + "\"");
        conflict.type = uploadconflicttype::None;
    }
    if (conflict.type != uploadconflicttype::None) {
        const char* name = conflict_name(conflict.type);
        blocklog::translated(LoggingLevel::WARN, "TV2_UPLOAD_CONFLICT", path,
                             name ? std::string(name) : "Undetermined_" + std::to_string(conflict.type),
                             std::string(conflict.handled ? "true" : "false"));
        // An unhandled conflict ends as a plain failure. A handled one throws, because the local
        // file must not be sent as it stood: 16 for a deleted file, 17 for a modified one, and 5
        // for the remaining types.
        if (!conflict.handled)
            return failed(ApiResponse::OtherError);
        if (conflict.type == uploadconflicttype::FileDeleted)
            throw tolvaneexception(16, "", "apifunctions::upload_file_by_blocks");
        if (conflict.type == uploadconflicttype::FileModified)
            throw tolvaneexception(17, "", "apifunctions::upload_file_by_blocks");
        throw tolvaneexception(5, "", "apifunctions::upload_file_by_blocks");
    }

    const std::string name = genericfilesystem::get_file_name(path);
    // The master-block digests are read beside the whole-file MD5, which
    // goes on from the last upload of the file where its first blocks stayed.
    std::unique_ptr<md5hashlist> masters(new md5hashlist());
    // Hashing here fills the master digests in the same pass. When the conflict check already
    // supplied the MD5, only the master digests are still missing and are read on their own.
    if (md5.empty())
        md5 = md5resume::hash(path, md5resume::shared_store(), *masters);
    else
        masters.reset(blockshandler::get_master_blocks_md5(path));
    // From here on null is the one sign for no master digests, so blockupload is never given an
    // empty list.
    if (masters && masters->empty())
        masters.reset();
    if (md5.empty()) {
        blocklog::translated(LoggingLevel::ERROR, "TV2_OPENFORMD5_ERROR", path);
        return failed(ApiResponse::OtherError);
    }
    const std::uint64_t size = genericfilesystem::get_file_size(path);
    const std::shared_ptr<const serverconfig> config = runtimecontext::server_config();
    // Without a loaded configuration this is false, and the two branches that can replace or trash
    // the local file are not taken.
    const bool rights_off = config && !config->rights;

    // An empty file has no blocks to send, so creating the entry is the whole upload. Every path
    // in this branch returns or throws, which means that the code below can rely on a size above
    // 0.
    if (size == 0) {
        bool made = false;
        const std::pair<FileInfoCustom*, ApiResponse> created =
            create_empty_file(name, parent_id, md5, &made);
        // Only a file that was absent at the conflict check counts as someone else's. If the
        // platform was known to have one, the existing entry goes on to the switch and can be
        // returned as the result.
        if (created.first != nullptr && !made && conflict.platform_had_none) {
            // Another member's file, made since the check: ours goes aside.
            delete created.first;
            if (!move_new_file_aside(task_id, path))
                return failed(ApiResponse::OtherError);
            throw tolvaneexception(5, "create_empty_file name taken since the conflict check",
                                   upload_function);
        }
        switch (created.second) {
        case ApiResponse::Forbidden:
            // The same refusal has two outcomes: with rights off the local file is trashed and
            // type 7 is thrown, otherwise it stays in place and type 6 is thrown.
            if (rights_off) {
                trash_read_only(path);
                throw tolvaneexception(7, "Probleme de droit", upload_function);
            }
            throw tolvaneexception(6, "Probleme de droits sur create_empty_file", upload_function);
        case ApiResponse::Locked:
            throw tolvaneexception(9, "Element locked sur create_empty_file", upload_function);
        case ApiResponse::InsufficientStorage:
            throw tolvaneexception(10, "Insufficient Storage sur create_empty_file", upload_function)
                .add_data<unsigned long>("ex_file_size", 0);
        case ApiResponse::InvalidName:
            throw tolvaneexception(11, "Invalid name sur create_empty_file", upload_function);
        default:
            return created.first ? created.first : failed(created.second);
        }
    }

    if (rights_off) {
        const std::pair<FolderInfoCustom*, ApiResponse> listed = get_folder_infos(parent_id, 0, Minimal);
        const std::unique_ptr<FolderInfoCustom> folder(listed.first);
        // Both rights must be missing before the local file is given up; a folder with can_edit
        // alone still gets the upload. A listing that fails proves nothing about the rights, so
        // the upload goes on.
        if (listed.second == ApiResponse::Ok && folder && !folder->can_write && !folder->can_edit)
            read_only_folder(*this, path, parent_id, task_id);
    }

    // Name, size, digest and parent all go into the key, which names both cache files and is why
    // the digest has to be known by now.
    const std::string key = uploadcache::upload_task_id(name, size, md5, parent_id);
    // Declared before the platform and the upload, so it is destroyed after them: the cache paths
    // stay locked until both are gone, also when an exception passes through.
    cache_locks locks(uploadcache::header_cache_path(key), uploadcache::offsets_cache_path(key));
    if (!locks.lock(path, std::to_string(parent_id)))
        return failed(ApiResponse::OtherError);

    api_block_platform platform(*this, transfer_client);
    // Must come before the upload starts, since the state check and the whole-file path both
    // consult it.
    if (conflict.platform_had_none)
        platform.expect_new_file(path, task_id);
    blockupload upload(platform, task_id);
    blockupload::result outcome = blockupload::FAILED;
    try {
        outcome = upload.upload(path, parent_id, md5, masters.get());
    } catch (tolvaneexception& e) {
        // Exceptions raised by the platform object already name this function and pass unchanged.
        // Those from deeper code get the name added here, so each carries it once.
        if (platform.own_exception())
            throw;
        throw e.add_function_call(upload_function);
    }
    // ALREADY_THERE is a success as well: nothing was sent, but the platform's record is there to
    // return.
    if (outcome != blockupload::UPLOADED && outcome != blockupload::ALREADY_THERE)
        return failed(platform.failure());
    FileInfoCustom* file = platform.release_file();
    // The transfer figures make sense only after a send, so a file that was already there is
    // returned without this entry.
    if (file && outcome == blockupload::UPLOADED)
        blocklog::translated(LoggingLevel::DEBUG, "TV2_UPLOAD_DONE", path,
                             std::to_string(platform.body_size()), std::to_string(size),
                             sent_percent_text(platform.body_size(), size),
                             std::to_string(elapsed.elapsed()));
    return file;
}

// Lets the transfer client's answers be read by the same parser as the state check, so that both
// produce file records in the same way.
FileInfoCustom* upload_answer_parser::get_file_infos_from_file_check(const std::string& body)
{
    return jsonparsing::get_file_infos_from_file_check(body);
}
