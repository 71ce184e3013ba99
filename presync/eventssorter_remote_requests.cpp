// Remote locks and unlocks, rights changes and the requests the platform
// addresses to a user: the local copy's lock follows the platform, the rest
// becomes typed events for the handler threads.
#include "presync/eventssorter.h"

#include "MiscClasses/md5methods.h"
#include "MiscClasses/tolvaneexception.h"
#include "model/FileInfoCustom.h"
#include "model/brindlecovelocks.h"
#include "model/folders_manager.h"
#include "model/internal_locks.h"
#include "model/rawevents.h"
#include "model/state_manager.h"
#include "presync/eventsmanager.h"
#include "presync/raweventsmanager.h"
#include "presync/rawremotemaker.h"
#include "presync/remotesort.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

using namespace remotesort;

namespace {

// The version list of a file, freed on every way out.
struct owned_versions
{
    // Null until the platform's answer is stored here; from then on this object owns the list and
    // the versions in it.
    std::list<FileInfoCustom*>* list = nullptr;
    ~owned_versions()
    {
        if (list == nullptr)
            return;
        for (FileInfoCustom* v : *list)
            delete v;
        delete list;
    }
};

// A decimal id of the request data, 64 bits wide; false for anything else.
bool read_id(const std::string& text, std::int64_t& id)
{
    // Nineteen digits fit the unsigned 64-bit range of std::stoull, so the conversion cannot
    // throw. "42" gives 42, while an empty text, "-5" and " 7" are refused.
    if (text.empty() || text.size() > 19 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return false;
    id = static_cast<std::int64_t>(std::stoull(text));
    return true;
}

// Changes the lock mark shown for the path and not the lock itself, so the callers first release a
// lock that is held.
void set_no_lock(int task, const std::string& path)
{
    state_manager::get_instance()->set_lock_type(task, path, LockType::NoLock, true);
}

} // namespace

// The presence of the key decides, not its value. The request handlers answer a refusal with true,
// so an ignored request is not tried again.
bool eventssorter::is_from_event_stream(rawremoteevent* event)
{
    if (event->has_infos() && event->get_infos()->exists(FROM_EVENT_STREAM_KEY))
        return true;
    plain("[Evt] taid=" + task_text(event->task_id) +
              " Demande de la plateforme ignoree : elle ne provient pas de la liste des evenements.",
          LoggingLevel::WARN);
    return false;
}

bool eventssorter::is_addressed_to_me(rawremoteevent* event) const
{
    // In these requests the target id holds a user and not a file; it is compared as text because
    // the account keeps its id that way.
    return id_text(event->target_id) == account.id;
}

// Brings the lock of the local copy in line with the platform. It reads the file's versions, looks
// for the local copy under their ids, then locks, unlocks or corrects it. A file that turns out to
// be free may also get back the download its lock held up.
bool eventssorter::handle_locked_or_unlocked_remote_file_event(rawremoteevent* event)
{
    const int task = event->task_id;
    owned_versions versions;
    ApiResponse status = OtherError;
    std::tie(status, versions.list) = api.get_file_versions(event->target_id);
    if (status == OtherError)
        return false;
    std::vector<std::int64_t> candidates;
    const FileInfoCustom* latest = nullptr;
    // The file is gone or closed to this account: latest stays null, and the event's own id is the
    // one id left to look for.
    if (status == NotFound || status == Forbidden) {
        candidates.push_back(event->target_id);
    } else if (status == Ok) {
        if (versions.list == nullptr || versions.list->empty())
            return false;
        // The local copy may still be listed under an older version, so each id becomes a
        // candidate. The highest id is the current version: with 12, 30 and 21, latest is 30 and
        // the lookup tries 12, 30, 21 in that order.
        for (const FileInfoCustom* v : *versions.list) {
            candidates.push_back(v->id);
            if (latest == nullptr || v->id > latest->id)
                latest = v;
        }
    }
    folders_manager* caches = folders_manager::get_instance();
    brindlecovelocks* locks = brindlecovelocks::get_instance();
    std::string path;
    int local = LockType::NoLock;
    try {
        // The first candidate with a local path wins and its lock state is read at once. If none
        // has one, the path stays empty and local keeps NoLock.
        for (const std::int64_t candidate : candidates) {
            path = caches->get_file_absolute_path(task, candidate, true);
            if (!path.empty()) {
                local = locks->get_lock_info(path);
                break;
            }
        }
    } catch (const tolvaneexception&) {
        return false;
    }

    // Covers a file that is gone and a file that is locked on the platform; the unlocked case
    // follows after this block. The null test comes first because the second test reads through
    // the pointer.
    if (latest == nullptr || latest->lock != nullptr) {
        if (path.empty()) {
            if (latest == nullptr)
                return true;
            // The local copy is still to come: the lock is applied once it is there.
            try {
                // When none of the three holds, no local copy is expected and the event ends. One
                // of them is enough to keep it for another try.
                return !(raweventsmanager::get_instance()->remote_file_creation_exists(event->target_id) ||
                         eventsmanager::get_instance()->download_event_exists(event->target_id) ||
                         caches->file_exists(task, event->target_id, true));
            } catch (const tolvaneexception&) {
                return false;
            }
        }
        held_path held;
        // A path that cannot be taken gives false, so the lock is attempted again later instead of
        // while other work uses the file.
        if (!held.take(path, internal_locks::deletion_or_lock))
            return false;
        if (latest == nullptr) {
            if (local != LockType::NoLock && !locks->unlock(path))
                return false;
            set_no_lock(task, path);
            return true;
        }
        // Ownership is decided by account id. The owner's name is filled in for somebody else's
        // lock and stays empty for one's own.
        const bool mine = latest->lock->owner_id == account.id;
        const std::string owner = mine ? std::string() : latest->lock->owner;
        if (local != LockType::NoLock &&
            ((local == LockType::LockedByMe && !mine) || (local == LockType::LockedBySomeoneElse && mine))) {
            if (!locks->unlock(path))
                return false;
            set_no_lock(task, path);
        } else if (local == LockType::NoLock) {
            if (!locks->lock(path, mine, owner, false))
                return false;
        }
        // Also reached when the local lock already agreed with the platform; then the displayed
        // lock type is the one thing written.
        state_manager::get_instance()->set_lock_type(
            task, path, mine ? LockType::LockedByMe : LockType::LockedBySomeoneElse, true);
        return true;
    }

    if (!path.empty()) {
        if (local != LockType::NoLock && !locks->unlock(path))
            return false;
        set_no_lock(task, path);
    }
    // An event about an older version needs no download. With the event on 21 and the latest at
    // 30, the work ends here.
    if (event->target_id != latest->id)
        return true;
    // The download a lock held back: its parent read on the platform, 64 bits wide.
    const auto parent = api.get_file_parent_id(event->target_id);
    // A creation event needs a parent folder, so a failed answer or a parent of 0 keeps this event
    // for later.
    if (parent.second != Ok || parent.first == 0)
        return false;
    // The new creation event carries the same event number, hence the hand over that follows.
    raweventsmanager::get_instance()->add_event(make_remote_event(raweventtype::created_remote_file,
                                                                  event->event_id, event->target_id,
                                                                  parent.first, task, event->author));
    hand_over(event);
    return true;
}

bool eventssorter::handle_bug_report_request_event(rawremoteevent* event)
{
    // The recipient is checked first, so the warning about a request's origin is logged just for
    // requests meant for this account.
    if (!is_addressed_to_me(event) || !is_from_event_stream(event))
        return true;
    eventsmanager::get_instance()->add_event(new evuploadbugreport(2, "", ""));
    return true;
}

bool eventssorter::handle_rights_event(rawremoteevent* event)
{
    auto* rights = new evright(event->task_id);
    right_change change;
    change.event_number = event->event_id;
    // The folder whose rights changed travels in the parent field of the event, not in its target.
    change.folder_id = event->parent_id;
    rights->changes.push_back(change);
    eventsmanager::get_instance()->add_event(rights);
    hand_over(event);
    return true;
}

// Uploads a file the platform asked for. The author field carries the request as folder id, file
// id and hash, parted by question marks. A request that cannot be read ends with true, since
// another try would read the same text.
bool eventssorter::handle_file_upload_request_event(rawremoteevent* event)
{
    if (!is_addressed_to_me(event) || !is_from_event_stream(event))
        return true;
    std::vector<std::string> fields;
    boost::split(fields, event->author, boost::is_any_of("?"), boost::token_compress_on);
    if (fields.size() != 3)
        return true;
    std::int64_t folder_id = 0;
    std::int64_t file_id = 0;
    if (!read_id(fields[0], folder_id) || !read_id(fields[1], file_id))
        return true;
    std::string path;
    try {
        path = folders_manager::get_instance()->get_file_absolute_path(event->task_id, file_id, true);
    } catch (const tolvaneexception&) {
        return false;
    }
    if (path.empty())
        return true;
    // The computed hash must equal the one in the request; on a mismatch nothing is queued and the
    // event still ends.
    if (md5methods::hash(path) == fields[2])
        // The negative task tells a forced upload; its event number stays
        // with this event, which is recorded for the real task.
        eventsmanager::get_instance()->add_event(new evuploadfile(0, folder_id, path, -event->task_id));
    return true;
}

// Serves two event types with one handler: reset_rights passes 1 to the queued event, any other
// type passes 0. The base directory is read before the event is created, so a failed lookup leaves
// nothing to free.
bool eventssorter::handle_clean_rights_event(rawremoteevent* event)
{
    if (!is_addressed_to_me(event) || !is_from_event_stream(event))
        return true;
    std::string base;
    try {
        base = folders_manager::get_instance()->get_base_directory(event->task_id);
    } catch (const tolvaneexception&) {
        return false;
    }
    auto* clean = new ev_clean_rights(event->type == raweventtype::reset_rights ? 1 : 0);
    clean->base_directory = base;
    clean->sync_dir_id = event->task_id;
    eventsmanager::get_instance()->add_event(clean);
    return true;
}
