// The two transfers of the handler threads: a local file sent to the
// platform, a remote file fetched into its local folder.
#include "presync/eventshandler.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/cache_platform_client.h"
#include "engine/executor_seams.h"
#include "errors/error_manager.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/brindlecovelocks.h"
#include "model/folders_manager.h"
#include "model/internal_locks.h"
#include "model/rawevents.h"
#include "model/state_manager.h"
#include "model/sync_filter.h"
#include "presync/eventsmanager.h"
#include "presync/raweventsmanager.h"
#include "presync/rawremotemaker.h"

#include <boost/filesystem/path.hpp>
#include <memory>

namespace {

// Its presence in an event's infos is passed on to the block transfers, for uploads and downloads
// alike.
const char* const transfer_force_key = "force_versions_check";
// Written by a download just before its transfer and read at the start of the next run of the same
// event, to settle the badge of the path used before.
const char* const local_path_key = "local_path";

void transfer_line(const std::string& text, LoggingLevel level)
{
    logger::get_instance()->log(text, level, guilogging::NO_GUI);
}

template <typename... Args> std::string transfer_text(const char* key, const Args&... args)
{
    return internationalizationmanager::get_instance()->get_translation_for(key, args...);
}

// The id is printed as unsigned, so -1 comes out as 18446744073709551615.
std::string transfer_id(std::int64_t id)
{
    return std::to_string(static_cast<std::uint64_t>(id));
}

// The key's presence decides; its value is not read.
bool transfer_flagged(eventbase* event, const char* key)
{
    return event->has_infos() && event->get_infos()->exists(key);
}

// A path held in the busy-path registry, released on every way out.
class held_transfer
{
public:
    // The lock can be refused, so held has to be asked before the path is touched. After a refusal
    // the destructor unlocks nothing, which leaves the other holder's entry alone.
    held_transfer(const std::string& path, internal_locks::lock_reason reason)
        : path_(path), held_(internal_locks::get_instance()->lock(path, reason))
    {
    }
    ~held_transfer() { release(); }
    // A copy would unlock the same path twice.
    held_transfer(const held_transfer&) = delete;
    held_transfer& operator=(const held_transfer&) = delete;
    bool held() const { return held_; }
    // The forced upload lets the transfer call release it.
    void hand_to_transfer() { held_ = false; }
    void release()
    {
        if (held_)
            internal_locks::get_instance()->unlock(path_);
        held_ = false;
    }

private:
    std::string path_;
    bool held_;
};

// A path the task's badges show: Ok (or the given state) while the file is
// there, no state once it is gone.
void badge_if_file(int task, const std::string& path, FileStatus::FileStatus state)
{
    if (genericfilesystem::is_file(path))
        state_manager::get_instance()->set_state(task, path, state, true);
    else
        state_manager::get_instance()->remove_state(task, path, true);
}

// A path the task may read or write: strictly inside its folder, no link on
// the way.
bool inside_task(int task, const std::string& path)
{
    // A task whose folder cannot be found, or is empty, counts as not containing the path, so both
    // transfers refuse to go on.
    std::string base;
    try {
        base = folders_manager::get_instance()->get_base_directory(task);
    } catch (const tolvaneexception&) {
        return false;
    }
    return !base.empty() && genericfilesystem::is_sub_path(base, path, false);
}

} // namespace

// Sends one file in stages: hold the path, check that it lies in the task, badge it, upload it by
// blocks, then settle badge and status. A failed status is for what another run may cure,
// abandoned for what this event cannot finish; done also covers a normalization duplicate. The
// block upload reports trouble in two ways, an exception with a type or a null record, and each
// has its own handling below.
action_status::action_status eventshandler::handle_upload_file_event(evuploadfile* event)
{
    const std::string& path = event->local_path;
    const int task = event->sync_dir_id;
    const std::int64_t folder = event->folder_id;
    held_transfer held(path, internal_locks::upload);
    if (!held.held())
        return action_status::failed;
    // Nothing outside the task's folder is sent, whoever asked for it.
    if (!inside_task(task < 0 ? -task : task, path)) {
        transfer_line("[Evt] fina=\"" + path +
                          "\" Envoi refuse : le fichier n'est pas dans le dossier de la tache.",
                      LoggingLevel::ERROR);
        return action_status::abandoned;
    }
    // A negative task number marks a forced re-upload: -7 is checked against the folder of task 7,
    // but the badges and lists are skipped. The answer is done whether it worked or not, so a
    // failure shows only in the log.
    if (task < 0) {
        transfer_line("[Evt] fina=\"" + path + "\" Forced re-upload of file", LoggingLevel::INFO);
        // Has to come before the call, or the path would be unlocked a second time on return.
        held.hand_to_transfer();
        const std::unique_ptr<FileInfoCustom> sent(api.upload_file(path, folder, true));
        if (sent)
            transfer_line("[Evt] fina=\"" + path + "\" Sucess of the forced re - upload of file",
                          LoggingLevel::INFO);
        else
            transfer_line("[Evt] fina=\"" + path + "\" Failure of the forced re-upload of file",
                          LoggingLevel::ERROR);
        return action_status::done;
    }
    // event_number is read at each call, so the branches below log before they set it to 0.
    const auto line = [&](const char* key) {
        return transfer_text(key, path, transfer_id(folder), std::to_string(task),
                             std::to_string(event->event_number));
    };
    state_manager* badges = state_manager::get_instance();
    // From here the badge says Synchronizing. The failed returns further down leave it so, since
    // the event is still to be carried out.
    badges->set_state(task, path, FileStatus::Synchronizing, true);
    transfer_line(line("TV2_FILE_UPLOAD"), LoggingLevel::INFO);
    try {
        // A duplicate ends the event as done with an Offline badge, while a check that throws
        // settles nothing and gives failed.
        if (folders_manager::get_instance()->check_normalization_duplicate(task, path)) {
            transfer_line(line("TV2_NORMALIZATION_DUPLICATE"), LoggingLevel::ERROR);
            badges->set_state(task, path, FileStatus::Offline, true);
            return action_status::done;
        }
    } catch (const tolvaneexception&) {
        return action_status::failed;
    }
    std::unique_ptr<FileInfoCustom> record;
    try {
        record.reset(
            api.upload_file_by_blocks(path, folder, task, transfer_flagged(event, transfer_force_key)));
    } catch (tolvaneexception& e) {
        // Each case ends as abandoned. Types 6, 8, 9, 10 and 11 show the file as Offline and set
        // event_number to 0, so the event goes back without its number. Type 5 and the unlisted
        // ones keep the number and touch the badge only when the local file is gone.
        switch (e.get_type()) {
        case 6:
            transfer_line(line("TV2_CREATE_REMOTE_FILE_DENIED"), LoggingLevel::WARN);
            badges->set_state(task, path, FileStatus::Offline, true);
            event->event_number = 0;
            break;
        case 8:
            transfer_line(line("TV2_UPLOAD_CONFLICT_PATHTOOLONG"), LoggingLevel::ERROR);
            // The one case that also drops the lock, so its badge is set together with NoLock.
            brindlecovelocks::get_instance()->unlock(path);
            badges->set_state(task, path, FileStatus::Offline, LockType::NoLock, true);
            event->event_number = 0;
            break;
        case 9:
            transfer_line(line("TV2_UPLOAD_REMOTE_FILE_LOCKED"), LoggingLevel::ERROR);
            badges->set_state(task, path, FileStatus::Offline, true);
            event->event_number = 0;
            break;
        case 10: {
            transfer_line(line("TV2_UPLOAD_INSUFFICIENT_STORAGE"), LoggingLevel::ERROR);
            unsigned long size = 0;
            // When the exception carries no size the registry is not told, but badge and status
            // stay the same.
            if (e.get_data<unsigned long>("ex_file_size", size))
                executor_seams::errorRegistry()->handle_insufficient_remote_storage_error(path, folder, size,
                                                                                          task);
            badges->set_state(task, path, FileStatus::Offline, true);
            event->event_number = 0;
            break;
        }
        case 11:
            transfer_line(line("TV2_UPLOAD_INVALID_NAME"), LoggingLevel::ERROR);
            executor_seams::errorRegistry()->handle_invalid_remote_name_error(path, task);
            badges->set_state(task, path, FileStatus::Offline, true);
            event->event_number = 0;
            break;
        case 5:
            transfer_line(line("TV2_FILE_UPLOAD_INTERRUPTED"), LoggingLevel::DEBUG);
            if (!genericfilesystem::is_file(path))
                badges->remove_state(task, path, true);
            break;
        default:
            transfer_line("[Evt] Upload interrompu pour une raison inconnue (" + path +
                              ") : " + std::to_string(e.get_type()) + " - " + e.get_msg(),
                          LoggingLevel::INFO);
            if (!genericfilesystem::is_file(path))
                badges->remove_state(task, path, true);
            break;
        }
        return action_status::abandoned;
    }
    if (record) {
        // The file is already sent, so a failure to enter it in the lists does not change the
        // result.
        try {
            folders_manager::get_instance()->add_remote_file_to_lists(task, path, std::move(record),
                                                                      cache_platform_client(api));
        } catch (const tolvaneexception&) {
        }
        badges->set_state(task, path, FileStatus::Ok, true);
        return action_status::done;
    }
    transfer_line(line("TV2_FILE_UPLOAD_ERROR"), LoggingLevel::ERROR);
    // A null record gives no cause, so the likely ones are tried in turn. A missing local file, a
    // lock of someone else or a missing remote folder ends this event; what remains is taken as
    // passing and goes back as failed.
    if (!genericfilesystem::is_file(path)) {
        badges->remove_state(task, path, true);
        return action_status::abandoned;
    }
    // Someone else holds the platform lock: the file stays unsent until it
    // is released, which its badge has to show.
    if (brindlecovelocks::get_instance()->get_lock_info(path) == LockType::LockedBySomeoneElse) {
        badges->set_state(task, path, FileStatus::Offline, true);
        return action_status::abandoned;
    }
    // Reached only when the lock is not someone else's, so theirs is never cleared here.
    brindlecovelocks::get_instance()->clear_fs_lock(path);
    // The listing is wanted for its status alone; tree owns the result so that it is freed.
    const auto listed = api.get_folder_infos(folder, 0, apifunctions::Minimal);
    const std::unique_ptr<FolderInfoCustom> tree(listed.first);
    if (listed.second == NotFound) {
        transfer_line(line("TV2_UPLOAD_RESTART"), LoggingLevel::WARN);
        // The event's folder_id names a remote folder that is gone, so repeating the event could
        // not succeed. A raw creation event starts again from the local path instead.
        raweventsmanager::get_instance()->add_event(
            new rawlocalevent(path, raweventtype::created_local, task));
        return action_status::abandoned;
    }
    event->set_wait_time(10);
    return action_status::failed;
}

// Fetches one file: ask the platform for its record, turn the record's name into a local target,
// check and hold that target, then download and enter the result. The target is unknown until the
// record arrives, so the badges set before that concern the folder or the path of an earlier run.
action_status::action_status eventshandler::handle_download_file_event(evdownloadfile* event)
{
    const std::string& folder = event->local_path;
    const std::int64_t file = event->file_id;
    const int task = event->sync_dir_id;
    state_manager* badges = state_manager::get_instance();
    const auto answer = api.get_file_infos(file, true);
    std::unique_ptr<FileInfoCustom> record(answer.first);
    const bool earlier = transfer_flagged(event, local_path_key);
    const std::string earlier_path = earlier ? event->get_infos()->get<std::string>(local_path_key) : "";
    // Both answers are final, so the event is not tried again. Without an earlier path only the
    // folder can be badged, and it turns Ok only when no other remote event still affects it.
    if (answer.second == NotFound || answer.second == Forbidden) {
        if (earlier)
            badge_if_file(task, earlier_path, FileStatus::Ok);
        else if (!raweventsmanager::get_instance()->remote_events_impacting_overlays(event->parent_folder_id))
            badges->set_state(task, folder, FileStatus::Ok, true);
        return action_status::abandoned;
    }
    // A missing record under another status is not final, so the event fails instead of being
    // abandoned.
    if (!record)
        return action_status::failed;

    // Taken as text now, so later messages show the number even after the event's own is set to 0.
    const std::string number = std::to_string(event->event_number);
    const std::string task_number = std::to_string(task);
    std::string name;
    try {
        // An empty result means that the record's name is used as it is; an exception is treated
        // the same way.
        name = folders_manager::get_instance()->correct_file_name_normalization(task, event->parent_folder_id,
                                                                                record->name);
    } catch (const tolvaneexception&) {
        name.clear();
    }
    if (!name.empty())
        transfer_line(transfer_text("TV2_NORMALIZATION_DIFFERENCE", name, transfer_id(file), task_number,
                                    number, folder, record->name),
                      LoggingLevel::DEBUG);
    else
        name = record->name;
    // The platform's name becomes one component inside the task's folder.
    if (!genericfilesystem::is_safe_name(name)) {
        // At most the first 64 bytes of the refused name reach the log.
        transfer_line("[Evt] fiid=" + transfer_id(file) + " taid=" + task_number +
                          " Nom distant refuse, fichier non telecharge : \"" + name.substr(0, 64) + "\"",
                      LoggingLevel::ERROR);
        return action_status::abandoned;
    }
    const std::string target =
        (boost::filesystem::path(folder) / boost::filesystem::path(name)).make_preferred().string();
    // The name check covers only the last component; this one also covers the folder the event
    // brought along.
    if (!inside_task(task, target)) {
        transfer_line("[Evt] fina=\"" + target + "\" fiid=" + transfer_id(file) + " taid=" + task_number +
                          " Telechargement refuse : la destination n'est pas dans le dossier de la tache.",
                      LoggingLevel::ERROR);
        return action_status::abandoned;
    }
    // A path already in use gives failed before any badge has been changed, and the event can be
    // tried later.
    held_transfer held(target, internal_locks::download);
    if (!held.held())
        return action_status::failed;
    // The remote name may have changed since the last run: with a.txt then and b.txt now, a.txt
    // would otherwise keep the Synchronizing badge of that run.
    if (earlier && earlier_path != target)
        badge_if_file(task, earlier_path, FileStatus::Ok);
    const std::string remote_id = transfer_id(record->id);
    if (sync_filter::is_ignored_path_for_download(record->name)) {
        transfer_line(
            transfer_text("TV2_DOWNLOAD_FILTERED_FILE", record->name, transfer_id(file), task_number, number),
            LoggingLevel::WARN);
        badges->remove_state(task, target, true);
        return action_status::abandoned;
    }
    // A null lock means the file is not locked, and a lock that still allows reading does not stop
    // the download.
    if (record->lock != nullptr && !record->lock->readable) {
        transfer_line(
            transfer_text("TV2_REMOTE_FILE_LOCKED", record->name, transfer_id(file), task_number, number),
            LoggingLevel::WARN);
        badge_if_file(task, target, FileStatus::Ok);
        return action_status::abandoned;
    }
    // Stored before the transfer, so a run that fails still leaves the path for the next one.
    event->get_infos()->set(local_path_key, target);
    eventsmanager::get_instance()->handle_download_transfer(event, target);
    badges->set_state(task, target, FileStatus::Synchronizing, true);
    transfer_line(transfer_text("TV2_FILE_DOWNLOAD", target, remote_id, task_number, number),
                  LoggingLevel::INFO);
    int result = -1;
    try {
        // The record is only lent to the call; the lists need it after a success and the space
        // check after a failure.
        result = api.download_file_by_blocks(target, record.get(), task,
                                             transfer_flagged(event, transfer_force_key), false);
    } catch (const tolvaneexception& e) {
        // Type 8 takes the number from the event and shows an existing local file as Offline. The
        // other types count as an interruption: the number stays and a file still there goes back
        // to Ok.
        if (e.get_type() == 8) {
            transfer_line(
                transfer_text("TV2_DOWNLOAD_CONFLICT_PATHTOOLONG", target, remote_id, task_number, number),
                LoggingLevel::ERROR);
            event->event_number = 0;
            badge_if_file(task, target, FileStatus::Offline);
        } else {
            transfer_line(
                transfer_text("TV2_FILE_DOWNLOAD_INTERRUPTED", target, remote_id, task_number, number),
                LoggingLevel::DEBUG);
            badge_if_file(task, target, FileStatus::Ok);
        }
        return action_status::abandoned;
    }
    if (result == 0 || result == 2) {
        try {
            // The record is given away here, and this branch returns without reading it again.
            folders_manager::get_instance()->add_remote_file_to_lists(task, target, std::move(record),
                                                                      cache_platform_client(api));
        } catch (const tolvaneexception&) {
            transfer_line("[NEvt] Handle_download_file_event : Gestionnaire introuvable",
                          LoggingLevel::FATAL);
        }
        badges->set_state(task, target, FileStatus::Ok, true);
        // The local copy already being that version is the download done.
        return action_status::done;
    }
    // A vanished local folder explains the failure, and repeating the event would aim at the same
    // missing place.
    if (!genericfilesystem::is_directory(folder)) {
        badges->remove_state(task, target, true);
        const auto parent = api.get_file_parent_id(file);
        // A parent id of 0 leaves nothing to build a new event from, so the general failure below
        // applies.
        if (parent.first != 0) {
            transfer_line(transfer_text("TV2_DOWNLOAD_LOCAL_PARENT_DELETED_ERROR", folder, transfer_id(file),
                                        task_number, number, transfer_id(file), folder),
                          LoggingLevel::ERROR);
            // The new raw event takes over the event number before this event gives it up; in the
            // other order it would receive 0.
            raweventsmanager::get_instance()->add_event(make_remote_event(
                raweventtype::created_remote_file, event->event_number, file, parent.first, task));
            event->event_number = 0;
            return action_status::abandoned;
        }
    }
    transfer_line(transfer_text("TV2_FILE_DOWNLOAD_ERROR", target, remote_id, task_number, number),
                  LoggingLevel::ERROR);
    // A lock held by someone else has to outlast the failed download.
    if (brindlecovelocks::get_instance()->get_lock_info(target) != LockType::LockedBySomeoneElse)
        brindlecovelocks::get_instance()->clear_fs_lock(target);
    const std::string temporary = filesystem::get_downloads_tmp_folder();
    std::uint64_t free_bytes = 0;
    // The file systems of the target and of the temporary folder are both asked, and one shortage
    // is enough for a single report. A file of 100 bytes with 100 free counts as too large; a
    // query that fails reports nothing. The event goes back as failed either way.
    if ((genericfilesystem::get_free_space_for_path(folder, free_bytes) && record->size >= free_bytes) ||
        (genericfilesystem::get_free_space_for_path(temporary, free_bytes) && record->size >= free_bytes))
        executor_seams::errorRegistry()->handle_insufficient_local_storage_error();
    return action_status::failed;
}
