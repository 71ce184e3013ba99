/*
 * Small helpers for handling remote events: logging, the choice of delete option, passing an
 * event's number to a follow-up, and holding a path locked for a scope.
 */
#include "presync/remotesort.h"

#include "model/internal_locks.h"
#include "model/rawevents.h"
#include "presync/raweventsmanager.h"
#include "presync/rawremotemaker.h"
#include "storage/configurationmanager.h"

namespace remotesort {

std::string id_text(std::int64_t id)
{
    // A negative id prints as its unsigned value: -1 becomes 18446744073709551615.
    return std::to_string(static_cast<std::uint64_t>(id));
}

std::string id_text(std::uint64_t id)
{
    return std::to_string(id);
}

void plain(const std::string& text, LoggingLevel level)
{
    logger::get_instance()->log(text, level, guilogging::NO_GUI);
}

delete_option::delete_option delete_option_now()
{
    return configurationmanager::get_instance()->get_config().osTrash ? delete_option::trash_on_disk
                                                                      : delete_option::delete_on_disk;
}

void hand_over(rawremoteevent* event)
{
    event->event_id = 0;
}

void requeue(rawremoteevent* event, int type, std::int64_t parent_id)
{
    // The follow-up must copy event_id before hand_over sets it to 0.
    raweventsmanager::get_instance()->add_event(
        make_remote_event(type, event->event_id, event->target_id, parent_id, event->task_id));
    hand_over(event);
}

held_path::~held_path()
{
    release();
}

bool held_path::take(const std::string& path, int reason)
{
    // An empty path succeeds without holding anything.
    if (path.empty())
        return true;
    if (!internal_locks::get_instance()->lock(path, static_cast<internal_locks::lock_reason>(reason)))
        return false;
    // Stored only after the lock succeeded, so release() never unlocks a path held by someone
    // else.
    path_ = path;
    return true;
}

void held_path::release()
{
    if (!path_.empty())
        internal_locks::get_instance()->unlock(path_);
    path_.clear();
}

} // namespace remotesort
