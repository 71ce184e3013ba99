/*
 * Runs the loop of one handler thread: wait until the handlers are started, take an event for this
 * thread, carry it out by its type and give it back with a status. Failures stop at handle_event:
 * an ordinary exception becomes a failed event, while a thread interruption gives the event back
 * and then ends the loop. The handlers share the api and account members; api is updated before
 * each event, and both are fetched again after a wait for the connection.
 */
#include "presync/eventshandler.h"

#include "MiscClasses/logger.h"
#include "MiscClasses/threadinterruptions.h"
#include "api/apimanager.h"
#include "presync/eventsmanager.h"
#include "presync/pipelinewait.h"
#include "presync/threadmanagement.h"

#include <boost/thread/thread.hpp>
#include <exception>

namespace {

void log_handling_failure(eventbase* event, const std::string& what)
{
    logger::get_instance()->log("[Evt] Erreur pendant le traitement d'un evenement type " +
                                    std::to_string(event->get_type()) + " (tache " +
                                    std::to_string(event->get_task_id()) + ") : " + what,
                                LoggingLevel::ERROR, guilogging::NO_GUI);
}

} // namespace

void eventshandler::start_working()
{
    try {
        while (!threadmanagement::get_instance()->events_handlers_started())
            pipelinewait::pause(500);
        handle_api_update();
        account = apimanager::get_instance()->get_account();
        for (;;) {
            handle_connection_state();
            eventbase* event = eventsmanager::get_instance()->get_event(boost::this_thread::get_id());
            if (event == nullptr) {
                pipelinewait::pause(500);
                continue;
            }
            handle_event(event);
            boost::this_thread::interruption_point();
        }
    } catch (const boost::thread_interrupted&) {
        // A stop request: the event in hand, if any, was given back.
    }
}

void eventshandler::handle_connection_state()
{
    // After a wait, the copies taken before it may be out of date.
    const bool waited = pipelinewait::wait_for_connection();
    if (waited) {
        api = apimanager::get_instance()->get_api();
        account = apimanager::get_instance()->get_account();
    }
}

void eventshandler::handle_api_update()
{
    apimanager::get_instance()->get_api(api_version, api);
}

// Done and abandoned events both go to mark_as_done, which tells them apart by its second
// argument.
void eventshandler::give_event_back(eventbase* event, action_status::action_status status)
{
    if (status == action_status::failed)
        eventsmanager::get_instance()->mark_as_failed(event);
    else
        eventsmanager::get_instance()->mark_as_done(event, status == action_status::abandoned);
    // A stop request meant for the work just ended must not hit the next event.
    try {
        threadinterruptions::get_instance()->should_i_stop();
    } catch (...) {
    }
}

void eventshandler::handle_event(eventbase* event)
{
    action_status::action_status status = action_status::failed;
    try {
        // Inside the try, so an exception from the update also gives the event back as failed.
        handle_api_update();
        status = dispatch(event);
    } catch (const boost::thread_interrupted&) {
        // thread_interrupted does not derive from std::exception, so without this clause the
        // catch-all would swallow the stop and the loop would go on. The event goes back before
        // the rethrow because the loop no longer has it in hand by then.
        give_event_back(event, action_status::failed);
        throw;
    } catch (const std::exception& e) {
        log_handling_failure(event, e.what());
        status = action_status::failed;
    } catch (...) {
        log_handling_failure(event, "exception inconnue");
        status = action_status::failed;
    }
    give_event_back(event, status);
}

// The casts are unchecked, so get_type must match the event's real class. An unknown type is
// logged and answered as done, which sends it back the same way as finished work.
action_status::action_status eventshandler::dispatch(eventbase* event)
{
    switch (event->get_type()) {
    case typedeventtype::upload_file:
        return handle_upload_file_event(static_cast<evuploadfile*>(event));
    case typedeventtype::download_file:
        return handle_download_file_event(static_cast<evdownloadfile*>(event));
    case typedeventtype::download_folder:
        return handle_download_folder_event(static_cast<evdownloadfolder*>(event));
    case typedeventtype::upload_bug_report:
        return handle_upload_bug_report_event(static_cast<evuploadbugreport*>(event));
    case typedeventtype::right:
        return handle_right_event(static_cast<evright*>(event));
    case typedeventtype::partial_sync:
        return handle_partial_sync_event(static_cast<evpartialsync*>(event));
    case typedeventtype::clean_rights:
        return handle_clean_rights_event(static_cast<ev_clean_rights*>(event));
    default:
        logger::get_instance()->log("[Evt] Type d'event inconnu", LoggingLevel::FATAL, guilogging::NO_GUI);
        return action_status::done;
    }
}
