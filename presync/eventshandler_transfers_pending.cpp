// The upload and download handlers are not part of this build of the
// handler threads: a transfer event stays in the typed-event queue, tried
// again once a minute, so that no change is lost or counted as done.
#include "presync/eventshandler.h"

#include "MiscClasses/logger.h"

namespace {

constexpr unsigned int transfer_pending_retry_seconds = 60;

action_status::action_status keep_transfer_for_later(eventbase* event, const std::string& what)
{
    logger::get_instance()->log("[Evt] taid=" + std::to_string(event->get_task_id()) + " " + what +
                                    " en attente : transfert pas encore traite.",
                                LoggingLevel::DEBUG, guilogging::NO_GUI);
    event->set_wait_time(transfer_pending_retry_seconds);
    return action_status::failed;
}

} // namespace

action_status::action_status eventshandler::handle_upload_file_event(evuploadfile* event)
{
    return keep_transfer_for_later(event, "fina=\"" + event->local_path + "\" envoi");
}

action_status::action_status eventshandler::handle_download_file_event(evdownloadfile* event)
{
    return keep_transfer_for_later(event, "fiid=" + std::to_string(event->file_id) + " telechargement");
}
