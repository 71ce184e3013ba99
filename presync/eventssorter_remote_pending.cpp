// The remote folder, file, lock, rights and request handlers are not part
// of this build of the sorter: each such event is kept in the raw-event
// queue, tried again once a minute, and logged, so that nothing the
// platform reported is lost or counted as handled.
#include "presync/eventssorter.h"

#include "MiscClasses/logger.h"
#include "model/rawevents.h"

namespace {

constexpr unsigned int remote_pending_retry_seconds = 60;

bool keep_remote_event_for_later(rawremoteevent* event)
{
    logger::get_instance()->log(
        "[Evt] taid=" + std::to_string(event->task_id) + " evid=" + std::to_string(event->event_id) +
            " Evenement distant de type " + std::to_string(event->type) + " en attente : pas encore traite.",
        LoggingLevel::DEBUG, guilogging::NO_GUI);
    event->set_wait_time(remote_pending_retry_seconds);
    return false;
}

} // namespace

bool eventssorter::handle_created_remote_file_event(rawremoteevent* event)
{
    return keep_remote_event_for_later(event);
}

bool eventssorter::handle_created_remote_folder_event(rawremoteevent* event)
{
    return keep_remote_event_for_later(event);
}

bool eventssorter::handle_modified_remote_file_event(rawremoteevent* event)
{
    return keep_remote_event_for_later(event);
}

bool eventssorter::handle_modified_remote_folder_event(rawremoteevent* event)
{
    return keep_remote_event_for_later(event);
}

bool eventssorter::handle_deleted_remote_file_event(rawremoteevent* event)
{
    return keep_remote_event_for_later(event);
}

bool eventssorter::handle_deleted_remote_folder_event(rawremoteevent* event)
{
    return keep_remote_event_for_later(event);
}

bool eventssorter::handle_locked_or_unlocked_remote_file_event(rawremoteevent* event)
{
    return keep_remote_event_for_later(event);
}

bool eventssorter::handle_bug_report_request_event(rawremoteevent* event)
{
    return keep_remote_event_for_later(event);
}

bool eventssorter::handle_rights_event(rawremoteevent* event)
{
    return keep_remote_event_for_later(event);
}

bool eventssorter::handle_file_upload_request_event(rawremoteevent* event)
{
    return keep_remote_event_for_later(event);
}

bool eventssorter::handle_clean_rights_event(rawremoteevent* event)
{
    return keep_remote_event_for_later(event);
}
