// The files present on both sides: which side wins, by sync mode and
// override mode, and the version check when both may have changed.

#include "presync/fullsync.h"

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/md5methods.h"
#include "MiscClasses/threadinterruptions.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/foldersmanip.h"
#include "model/rawevents.h"
#include "model/sync_filter.h"

#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>

#include <functional>
#include <memory>

namespace {

using version_list = std::list<FileInfoCustom*>;
using versions_answer = std::pair<ApiResponse, version_list*>;

// The version list and every record in it are heap-allocated and belong to the receiver, so both
// levels are freed here, records first.
struct version_list_deleter
{
    void operator()(version_list* versions) const
    {
        for (FileInfoCustom* version : *versions)
            delete version;
        delete versions;
    }
};

constexpr int retry_pause_ms = 50;

// Asks again, without limit, while the platform answers no list with a
// status other than the known refusals. The pause is an interruption point
// for both a thread interruption and a stop request of the thread registry.
versions_answer repeat_until_valid(const std::function<versions_answer()>& ask,
                                   fullsync::retry_callback* callback)
{
    // A null list with OtherError is asked for again; a null list with another status is handed
    // back as it is, so the caller must test the list before using it.
    for (;;) {
        const versions_answer answer = ask();
        const bool valid = answer.second != nullptr || answer.first != ApiResponse::OtherError;
        // Told after every attempt, the successful one included: two failures and then an answer
        // give false, false, true. An unset or empty callback is skipped.
        if (callback != nullptr && !callback->empty())
            (*callback)(valid);
        if (valid)
            return answer;
        boost::this_thread::sleep_for(boost::chrono::milliseconds(retry_pause_ms));
        threadinterruptions::get_instance()->should_i_stop();
    }
}

} // namespace

// Stores the hash in the local record as a side effect, and check_versions later relies on it
// instead of reading the file again. An unreadable file leaves an empty hash and counts as not
// different, so no transfer is queued for it.
bool fullsync::contents_differ(FileInfoCustom* local_file, const FileInfoCustom* remote_file,
                               const std::string& local_file_path)
{
    local_file->hash = md5methods::hash(local_file_path);
    return !local_file->hash.empty() && local_file->hash != remote_file->hash;
}

void fullsync::drop_and_upload(FolderInfoCustom* local, FileInfoCustom* local_file,
                               const std::string& local_file_path, std::list<raweventbase*>* events)
{
    foldersmanip::remove_file_from_parent_folder(local, local_file, true);
    queue_local(events, local_file_path, raweventtype::created_local);
}

// Each block serves one override mode and tests in the same order: ignored names, then duplicates,
// then contents. The hash comes last because it reads the whole file from disk. Only
// check_versions can answer erased; the other exits leave the remote record in its tree.
fullsync::remote_file_fate fullsync::compare_matched_file(FolderInfoCustom* local, FolderInfoCustom* remote,
                                                          FileInfoCustom* local_file,
                                                          FileInfoCustom* remote_file,
                                                          const std::string& local_file_path, bool duplicate,
                                                          std::list<raweventbase*>* events)
{
    const bool from_server = sync_mode == syncmode::OneWayFromServer;
    const bool from_client = sync_mode == syncmode::OneWayFromClient;
    const bool two_ways = sync_mode == syncmode::TwoWays;

    // The platform's side wins here: a local file whose contents differ gets a download event and
    // is never uploaded under its first match. OneWayFromClient does not enter this block and
    // falls through to the final return.
    if (override_mode == brinx::override_mode::OverrideLocal && (from_server || two_ways)) {
        // One-way from the platform, an ignored name must not stay on disk either; its record
        // leaves the tree only if the deletion worked, so the tree keeps matching the disk. In
        // two-way mode both sides stay untouched.
        if (sync_filter::is_ignored_file_for_download(remote_file->name)) {
            if (from_server && delete_locally(local_file_path))
                foldersmanip::remove_file_from_parent_folder(local, local_file, true);
            return remote_file_fate::kept;
        }
        if (duplicate) {
            foldersmanip::remove_file_from_parent_folder(local, local_file, true);
            // The second remote file of the name is a clash: the local file
            // the first one matched stays on disk.
            if (from_server)
                logger::error_log(
                    "[Mis] itna=\"" + local_file_path +
                    "\" Conflit de nom : un second fichier distant porte ce nom, le fichier local "
                    "est conserve.");
            else
                queue_local(events, local_file_path, raweventtype::created_local);
            return remote_file_fate::kept;
        }
        // Equal or unreadable contents end here without an event, a counter change or a badge.
        if (!contents_differ(local_file, remote_file, local_file_path))
            return remote_file_fate::kept;
        // Only the download counter moves: a differing remote file of 2000 bytes adds 2000 to
        // download_bytes, whatever the local size is.
        queue_download(remote_file->id, remote->id, false);
        download_bytes += remote_file->size;
        badge(local_file_path);
        return remote_file_fate::kept;
    }

    // The mirror case, where the local side wins: differing contents are uploaded and counted with
    // the local size.
    if (override_mode == brinx::override_mode::OverrideRemote && (from_client || two_ways)) {
        if (sync_filter::is_ignored_file_for_upload(local_file_path, false)) {
            if (from_client) {
                // The event asks for the deletion of the platform's copy. The local file itself
                // stays on disk, and its record stays in the tree.
                queue_local(events, local_file_path, raweventtype::deleted_local);
                badge(local_file_path);
            }
            return remote_file_fate::kept;
        }
        if (duplicate) {
            drop_and_upload(local, local_file, local_file_path, events);
            return remote_file_fate::kept;
        }
        if (!contents_differ(local_file, remote_file, local_file_path))
            return remote_file_fate::kept;
        queue_local(events, local_file_path, raweventtype::created_local);
        upload_bytes += local_file->size;
        badge(local_file_path);
        return remote_file_fate::kept;
    }

    // With no preferred side, a name ignored in either direction is enough to leave the pair
    // alone. Differing contents alone do not tell which side changed, hence the version check.
    if (override_mode == brinx::override_mode::OverrideAuto && two_ways) {
        if (sync_filter::is_ignored_file_for_upload(local_file_path, false) ||
            sync_filter::is_ignored_file_for_download(remote_file->name))
            return remote_file_fate::kept;
        if (duplicate) {
            drop_and_upload(local, local_file, local_file_path, events);
            return remote_file_fate::kept;
        }
        if (!contents_differ(local_file, remote_file, local_file_path))
            return remote_file_fate::kept;
        return check_versions(local, remote, local_file, remote_file, local_file_path, events);
    }

    // Every other pair leaves files present on both sides alone, unread.
    return remote_file_fate::kept;
}

// Looks for the local hash among the remote file's versions. With version hashes A, B and C, a
// local B matches and gives a download without an upload; a local D matches nothing and gives an
// upload and a download. An empty list behaves like no match.
fullsync::remote_file_fate fullsync::check_versions(FolderInfoCustom* local, FolderInfoCustom* remote,
                                                    FileInfoCustom* local_file, FileInfoCustom* remote_file,
                                                    const std::string& local_file_path,
                                                    std::list<raweventbase*>* events)
{
    const long long remote_id = remote_file->id;
    const versions_answer answer =
        repeat_until_valid([this, remote_id] { return api.get_file_versions(remote_id); }, callback);
    if (answer.second != nullptr) {
        // Owns the list on the early return as well as on the fall-through, so anything needed
        // from a version must be read before this scope ends.
        const std::unique_ptr<version_list, version_list_deleter> versions(answer.second);
        // The local hash is never empty here, because contents_differ has just filled it and
        // returned true.
        for (const FileInfoCustom* version : *versions) {
            // The local file is an older version nobody changed: the platform's wins.
            if (version->hash == local_file->hash) {
                queue_download(version->id, remote->id, false);
                download_bytes += version->size;
                badge(local_file_path);
                return remote_file_fate::kept;
            }
        }
    } else {
        // A refused request is logged and then handled like a pair without a matching version: the
        // code below still queues both transfers.
        logger::get_instance()->log(internationalizationmanager::get_instance()->get_translation_for(
                                        "TV2_PRESYNC_FILE_VERSIONS_ERROR", std::to_string(remote_id)),
                                    LoggingLevel::ERROR, guilogging::NO_GUI);
    }

    // Both sides changed: each goes to the other, the engine sorts out the conflict.
    queue_local(events, local_file_path, raweventtype::created_local);
    upload_bytes += local_file->size;
    queue_download(remote_id, remote->id, false);
    download_bytes += remote_file->size;
    // Both records are read for the last time above. Keep the removals after the events and
    // counters, since the records no longer belong to their trees from here on.
    foldersmanip::remove_file_from_parent_folder(local, local_file, true);
    foldersmanip::remove_file_from_parent_folder(remote, remote_file, true);
    badge(local_file_path);
    // Warns the caller that remote_file has left the remote folder, so a walk over that folder's
    // files must not go on from this record.
    return remote_file_fate::erased;
}
