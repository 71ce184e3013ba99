/*
 * Gets a local file to the platform and keeps an interrupted send resumable. upload() settles the
 * digests, derives a task key and two cache paths, asks the platform for the file's state and
 * branches on the answer. first_upload() plans the blocks and writes both caches before sending;
 * resume() reads those caches back and checks them before continuing. Both send through
 * forwarding(), which decides whether the caches survive. The master digests travel through
 * masters_, a member replaced on each call, so one object must not run two uploads at once.
 */
#include "transfer/blockupload.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/md5methods.h"
#include "MiscClasses/tolvaneexception.h"
#include "transfer/TransferBroadcast.h"
#include "transfer/blocklog.h"
#include "transfer/blockplatform.h"
#include "transfer/blockshandler.h"
#include "transfer/offsetstext.h"
#include "transfer/uploadcache.h"

#include <QString>
#include <memory>

struct blockupload::target
{
    std::string path;
    std::string name;
    std::string md5;
    std::uint64_t size = 0;
    std::int64_t parent_id = 0;
    std::string key;
    std::string header_cache;
    std::string offsets_cache;
    std::string request_path;
};

namespace {

// Frees the request on every exit from first_upload(), early returns and exceptions included.
// Copying a guard would free its request twice, so guards are built in place.
struct request_guard
{
    blockrequest* request;
    ~request_guard() { free_blockrequest(request); }
};

struct intervals_guard
{
    std::vector<blockinterval*> intervals;
    ~intervals_guard() { free_intervals(intervals); }
};

using actions_ptr = std::unique_ptr<blockactionlist, void (*)(blockactionlist*)>;

} // namespace

void blockupload::discard(const target& file)
{
    // The caches go first: if deleting the task throws, a later RESUME finds them gone, is
    // reported untrusted and comes back here.
    uploadcache::remove_file(file.offsets_cache);
    uploadcache::remove_file(file.header_cache);
    platform_.delete_task(file.key);
}

// Runs a send; an exception discards the caches and the platform's task.
template <typename F> blockupload::result blockupload::forwarding(const target& file, F&& send)
{
    bool accepted = false;
    try {
        accepted = send();
    } catch (tolvaneexception&) {
        discard(file);
        throw;
    }
    // A send that stops without an exception keeps caches and task, so that a later upload() can
    // take the RESUME branch.
    if (!accepted)
        return KEPT_FOR_RESUME;
    uploadcache::remove_file(file.offsets_cache);
    uploadcache::remove_file(file.header_cache);
    return UPLOADED;
}

blockupload::result blockupload::upload(const std::string& path, std::int64_t parent_id,
                                        const std::string& md5, const md5hashlist* masters)
{
    masters_ = masters;
    target file;
    file.path = path;
    file.name = genericfilesystem::get_file_name(path);
    // masters_ points either at the caller's list, which must outlive this call, or at
    // own_masters_; the previous call's digests are dropped here.
    own_masters_.reset();
    if (md5.empty() && masters == nullptr) {
        // One read gives the file's MD5 and its master digests; the plan
        // then reads only what it searches.
        own_masters_.reset(blockshandler::get_master_blocks_md5(path, file.md5));
        masters_ = own_masters_.get();
    } else {
        // An MD5 without masters leaves masters_ null, which makes first_upload() digest while it
        // plans. Masters without an MD5 still cost a separate hash of the file.
        file.md5 = md5.empty() ? md5methods::hash(path) : md5;
    }
    if (file.md5.empty())
        return FAILED;
    file.size = genericfilesystem::get_file_size(path);
    file.parent_id = parent_id;
    // The cache paths and the request path all derive from this key, so a later attempt must
    // arrive at the same name, size, MD5 and parent to find its caches.
    file.key = uploadcache::upload_task_id(file.name, file.size, file.md5, parent_id);
    file.header_cache = uploadcache::header_cache_path(file.key);
    file.offsets_cache = uploadcache::offsets_cache_path(file.key);
    file.request_path = "/api/sync/upload/" + file.key;

    // A resume whose caches cannot be trusted starts afresh once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::unique_ptr<uploadcheck> check(
            platform_.check_file_state(file.name, file.md5, file.size, parent_id, file.key));
        if (!check)
            return FAILED;
        switch (check->status) {
        case uploadcheck::EXISTS:
            return ALREADY_THERE;
        case uploadcheck::ABSENT:
            // A new file's header carries the parent's id, a delta's header the existing file's
            // id, so each case tests the id it would send.
            if (!blockshandler::fits_in_header(parent_id))
                return whole_file(file, 0);
            return first_upload(file, *check);
        case uploadcheck::DELTA:
            if (!blockshandler::fits_in_header(check->file_id))
                return whole_file(file, check->file_id);
            return first_upload(file, *check);
        case uploadcheck::RESUME: {
            bool untrusted = false;
            const result outcome = resume(file, check->received, untrusted);
            if (!untrusted)
                return outcome;
            // With caches and task gone, the second pass asks for the state again and can plan
            // from the start. A second untrusted RESUME ends the loop with FAILED.
            discard(file);
            break;
        }
        default:
            return FAILED;
        }
    }
    return FAILED;
}

blockupload::result blockupload::whole_file(const target& file, std::int64_t file_id)
{
    // A file_id of 0 means a new file; the id that did not fit, and that the log names, is then
    // the parent's.
    blocklog::text(LoggingLevel::INFO, "[API] fina=\"" + file.path + "\" Identifiant " +
                                           std::to_string(file_id != 0 ? file_id : file.parent_id) +
                                           " hors de l'en-tete des blocs : envoi du fichier entier");
    return platform_.upload_whole_file(file.path, file.name, file.md5, file.parent_id, file_id) ? UPLOADED
                                                                                                : FAILED;
}

blockupload::result blockupload::first_upload(const target& file, const uploadcheck& check)
{
    const bool delta = check.status == uploadcheck::DELTA;
    // A new file is planned with this empty list and file id 0, as there are no remote blocks to
    // match.
    const md5hashlist none;
    md5hashlist local;
    actions_ptr actions(nullptr, &free_action_list);
    try {
        if (masters_) {
            // The digests came with the whole-file MD5: only the search reads the file.
            actions.reset(blockshandler::generate_upload_actions(*masters_, delta ? check.hashes : none,
                                                                 file.path, file.size,
                                                                 delta ? check.file_id : 0, &platform_));
        } else {
            // One read serves the master digests and the window search.
            actions.reset(blockshandler::plan_upload(file.path, delta ? check.hashes : none, file.size,
                                                     delta ? check.file_id : 0, &platform_, local));
        }
    } catch (tolvaneexception&) {
        // This plan has cached and sent nothing yet, so the error is logged and passed on without
        // a discard.
        blocklog::translated(LoggingLevel::ERROR, "TV2_GENERATEUPLOADACTIONS_ERROR", file.path);
        throw;
    }
    if (!actions) {
        blocklog::translated(LoggingLevel::ERROR, "TV2_GENERATEUPLOADACTIONS_ERROR", file.path);
        return FAILED;
    }

    const request_guard header{
        delta ? blockshandler::generate_block_request_header(check.file_id, file.md5, file.size)
              : blockshandler::generate_block_request_header(file.parent_id, file.name, file.md5, file.size)};
    if (!header.request) {
        blocklog::translated(LoggingLevel::ERROR, "TV2_HEADER_BUILD_ERROR", file.path);
        return FAILED;
    }
    const request_guard copies{blockshandler::generate_copy_blocks_request(*actions)};

    // Both caches must be written before the send starts, since an interrupted send can only be
    // resumed from them.
    if (!uploadcache::write_file(file.header_cache,
                                 uploadcache::header_cache_content(*header.request, copies.request))) {
        blocklog::translated(LoggingLevel::ERROR, "TV2_OPEN_CACHE_ERROR", file.header_cache);
        return FAILED;
    }
    if (!uploadcache::write_file(file.offsets_cache, offsetstext::generate_json_from_add_blocks(*actions))) {
        blocklog::translated(LoggingLevel::ERROR, "TV2_OPEN_CACHE_ERROR", file.offsets_cache);
        // resume() needs the pair; a header cache left alone would only be judged untrusted later.
        uploadcache::remove_file(file.header_cache);
        return FAILED;
    }
    // The lambda captures locals by reference, which holds because forwarding() calls it before
    // returning.
    return forwarding(file, [&] {
        return platform_.upload_file_by_blocks(task_id_, file.path, file.request_path, header.request,
                                               copies.request, actions.get());
    });
}

blockupload::result blockupload::resume(const target& file, std::uint64_t received, bool& untrusted)
{
    // Stays true until the last check passes, so each early return below makes upload() discard
    // and start over. It is cleared just before sending, because from there on a stopped send must
    // keep its caches.
    untrusted = true;
    const std::string header_cache = uploadcache::read_file(file.header_cache);
    const std::string offsets = uploadcache::read_file(file.offsets_cache);
    if (header_cache.empty() || offsets.empty()) {
        blocklog::translated(LoggingLevel::ERROR, "TV2_INVALID_UPLOADCACHES", file.header_cache,
                             file.offsets_cache);
        return FAILED;
    }
    std::uint64_t announced_size = 0;
    if (!uploadcache::check_header_cache(header_cache, announced_size) || announced_size != file.size) {
        blocklog::translated(LoggingLevel::ERROR, "TV2_INVALID_UPLOADCACHE", file.header_cache);
        return FAILED;
    }
    const actions_ptr adds(offsetstext::generate_add_blocks_from_json(offsets), &free_action_list);
    if (!adds || !uploadcache::check_offsets(*adds, file.size)) {
        blocklog::translated(LoggingLevel::ERROR, "TV2_INVALID_UPLOADCACHE", file.offsets_cache);
        return FAILED;
    }
    intervals_guard data{blockshandler::get_intervals_from_add_blocks(*adds)};
    uploadcache::resume_point point;
    // The received count comes from the platform, the rest from the caches; if they cannot be
    // reconciled there is no point to continue from, and the task is given up.
    if (!uploadcache::resume_point_for(received, header_cache.size(), data.intervals, point)) {
        blocklog::translated(LoggingLevel::ERROR, "TV2_INVALID_TASK_OFFSET");
        return FAILED;
    }
    untrusted = false;
    TransferBroadcast::getInstance()->setTransferSize(QString::fromStdString(file.path), point.remaining);
    return forwarding(file, [&] {
        return platform_.resume_task(task_id_, file.path, file.request_path, point.offset, &data.intervals,
                                     point.remaining);
    });
}
