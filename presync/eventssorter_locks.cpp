/*
 * Carries out lock and unlock requests for local files. Both handlers filter the path, look at the
 * lock registry, find the file id in the caches, call the platform and only then change the
 * registry and the badge. If the registry refuses after the platform agreed, the platform call is
 * reversed. Refusals end the event with a notice, while exceptions from the caches keep it for
 * another try.
 */
#include "presync/eventssorter.h"

#include "MiscClasses/logger.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/operationresults.h"
#include "model/brindlecovelocks.h"
#include "model/folders_manager.h"
#include "model/rawevents.h"
#include "model/state_manager.h"
#include "model/sync_filter.h"
#include "presync/sorterlog.h"

namespace {

const char* const lock_header = "TV_GUI_NOTIFICATION_LOCK_ERROR_HEADER";
const char* const unlock_header = "TV_GUI_NOTIFICATION_UNLOCK_ERROR_HEADER";

// Unlike a mere presence test, this reads the stored value. An event without infos or without the
// key counts as not automatic.
bool is_automatic(rawlocalevent* event)
{
    if (!event->has_infos() || !event->get_infos()->exists("lock_is_auto"))
        return false;
    return event->get_infos()->get<bool>("lock_is_auto");
}

} // namespace

bool eventssorter::handle_locked_local_file_event(rawlocalevent* event)
{
    const bool automatic = is_automatic(event);
    const std::string& path = event->path;
    const int task = event->task_id;
    folders_manager* caches = folders_manager::get_instance();
    std::string base;
    try {
        base = caches->get_base_directory(task);
    } catch (const tolvaneexception&) {
        sorterlog::path_line("TV2_BASE_DIRECTORY_EXEPTION", *event, LoggingLevel::FATAL);
        return false;
    }
    // Returns true so that a refusal can be reported and the event ended in one statement. The
    // automatic flag goes along with the notice.
    const auto notice = [&](const char* reason) {
        sorterlog::lock_notice(lock_header, reason, *event, automatic);
        return true;
    };
    if (sync_filter::is_ignored_path_for_upload(path, base, true))
        return notice("TV_GUI_NOTIFICATION_HIDDEN_FILE_LOCK");
    brindlecovelocks* locks = brindlecovelocks::get_instance();
    const int state = locks->get_lock_info(path);
    // The wanted state is already reached, so a repeated request ends without a platform call or a
    // notice.
    if (state == LockType::LockedByMe)
        return true;
    if (state == LockType::LockedBySomeoneElse)
        return notice("TV_GUI_NOTIFICATION_FILE_ALREADY_LOCKED_BY_SOMEONE_ELSE");
    try {
        if (caches->check_normalization_duplicate(task, path)) {
            sorterlog::event_line_unknown_folder("TV2_NORMALIZATION_DUPLICATE", *event, LoggingLevel::ERROR,
                                                 path);
            return true;
        }
    } catch (const tolvaneexception&) {
        sorterlog::path_line("TV2_NORMALIZATION_EXEPTION", *event, LoggingLevel::FATAL);
        return false;
    }
    long long id = 0;
    try {
        // The platform locks by id and not by path. An exception keeps the event, while an id of 0
        // means the file is not known and ends it.
        id = caches->get_path_id(task, path, true, false, true);
    } catch (const tolvaneexception&) {
        return false;
    }
    if (id == 0)
        return notice("TV_GUI_NOTIFICATION_LOCK_FILEID_NOT_FOUND");
    // Only Locked goes on to the registry. The other results end the event with a notice, so a
    // refused lock is not retried by itself.
    switch (api.lock_file(id)) {
    case lockreturntype::Locked:
        break;
    case lockreturntype::Forbidden:
        return notice("TV_GUI_NOTIFICATION_REMOTE_LOCK_NO_PERMISSION_ERROR");
    case lockreturntype::AlreadyLocked:
        return notice("TV_GUI_NOTIFICATION_FILE_ALREADY_LOCKED_BY_SOMEONE_ELSE");
    case lockreturntype::PaymentRequired:
        return notice("TV_GUI_CONNECTION_ERROR_PAYMENT_REQUIRED");
    default:
        return notice("TV_GUI_NOTIFICATION_REMOTE_LOCK_ERROR");
    }
    // The registry and the badge follow the platform, so that a file is not shown as locked by
    // this user before the platform has granted it.
    if (locks->lock(path, true, std::string(), false)) {
        sorterlog::event_line("TV2_LOCKFILE", *event, LoggingLevel::DEBUG);
        state_manager::get_instance()->set_lock_type(task, path, LockType::LockedByMe, true);
        return true;
    }
    // Called for its message only; the return value is not needed because the platform lock still
    // has to be taken back.
    notice("TV_GUI_NOTIFICATION_LOCK_UNKNOWN_ERROR");
    sorterlog::event_line("TV2_LOCKFILE_ERROR", *event, LoggingLevel::ERROR);
    // The platform and the registry stay in step.
    api.unlock_file(id);
    return true;
}

bool eventssorter::handle_unlocked_local_file_event(rawlocalevent* event)
{
    const bool automatic = is_automatic(event);
    const std::string& path = event->path;
    const int task = event->task_id;
    folders_manager* caches = folders_manager::get_instance();
    std::string base;
    try {
        base = caches->get_base_directory(task);
    } catch (const tolvaneexception&) {
        return false;
    }
    const auto notice = [&](const char* reason) {
        sorterlog::lock_notice(unlock_header, reason, *event, automatic);
        return true;
    };
    if (sync_filter::is_ignored_path_for_upload(path, base, true))
        return notice("TV_GUI_NOTIFICATION_HIDDEN_FILE_LOCK");
    brindlecovelocks* locks = brindlecovelocks::get_instance();
    const int state = locks->get_lock_info(path);
    // Nothing to release. This is also where an automatic unlock ends when the deleted Office lock
    // file belonged to a document that was not locked.
    if (state == LockType::NoLock)
        return true;
    // A lock of another user is refused here, before the platform is asked.
    if (state == LockType::LockedBySomeoneElse)
        return notice("TV_GUI_NOTIFICATION_FILE_ALREADY_LOCKED_BY_SOMEONE_ELSE");
    long long id = 0;
    try {
        id = caches->get_path_id(task, path, true, false, true);
    } catch (const tolvaneexception&) {
        return false;
    }
    if (id == 0)
        return notice("TV_GUI_NOTIFICATION_LOCK_FILEID_NOT_FOUND");
    // When the platform refuses, the registry still holds the lock, so both sides keep agreeing.
    if (!api.unlock_file(id))
        return notice("TV_GUI_NOTIFICATION_REMOTE_LOCK_ERROR");
    if (locks->unlock(path)) {
        sorterlog::event_line("TV2_UNLOCKFILE", *event, LoggingLevel::DEBUG);
        state_manager::get_instance()->set_lock_type(task, path, LockType::NoLock, true);
        return true;
    }
    notice("TV_GUI_NOTIFICATION_LOCK_UNKNOWN_ERROR");
    sorterlog::event_line("TV2_UNLOCKFILE_ERROR", *event, LoggingLevel::ERROR);
    // The registry still records the lock, so the platform lock is taken again to match it.
    api.lock_file(id);
    return true;
}
