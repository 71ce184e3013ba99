/*
 * Takes raw events from the queue one at a time, routes each to the handler for its type and gives
 * it back as done or failed. The loop waits for a connection before it takes an event, and
 * sort_event() settles the outcome, including when a handler throws. A failed attempt may leave a
 * deadline on the event, so the thread can go on with others meanwhile. The api and account copies
 * are renewed at the start and after a wait for the connection, the api also before each event.
 */
#include "presync/eventssorter.h"

#include "MiscClasses/logger.h"
#include "api/apimanager.h"
#include "model/rawevents.h"
#include "presync/pipelinewait.h"
#include "presync/raweventsmanager.h"

#include <boost/thread/thread.hpp>
#include <exception>

namespace {

// Tells whether the event already carries a wait, such as one its handler set, which sort_event()
// must not replace.
bool has_deadline(raweventbase* event)
{
    return event->has_infos() && event->get_infos()->exists(eventcommonbase::WAIT_END_DATE_KEY);
}

void log_sorting_failure(raweventbase* event, const std::string& what)
{
    logger::get_instance()->log("[Evt] Erreur pendant le traitement d'un evenement de type " +
                                    std::to_string(event->get_type()) + " (tache " +
                                    std::to_string(event->get_task_id()) + ") : " + what,
                                LoggingLevel::ERROR, guilogging::NO_GUI);
}

} // namespace

eventssorter::eventssorter(bool stop_when_empty_flag) : stop_when_empty(stop_when_empty_flag)
{
    // Read again when the thread starts and after each reconnection.
    account = apimanager::get_instance()->get_account();
}

void eventssorter::start_working()
{
    try {
        apimanager::get_instance()->get_api(api_version, api);
        account = apimanager::get_instance()->get_account();
        for (;;) {
            // Comes before get_event() so that no event is held while the connection is down.
            handle_connection_state();
            raweventbase* event = raweventsmanager::get_instance()->get_event();
            if (event == nullptr) {
                // With stop_when_empty set, an empty queue ends the thread; otherwise it looks
                // again after 500 ms.
                if (stop_when_empty)
                    return;
                pipelinewait::pause(500);
                continue;
            }
            sort_event(event);
            // Placed after sort_event(), when the event has already been given back, so stopping
            // here loses nothing.
            boost::this_thread::interruption_point();
        }
    } catch (const boost::thread_interrupted&) {
        // A stop request: the event in hand, if any, was given back.
    }
}

// The account is read again along with the api because is_addressed_to_me() depends on who is
// signed in.
bool eventssorter::handle_connection_state()
{
    const bool waited = pipelinewait::wait_for_connection();
    if (waited) {
        api = apimanager::get_instance()->get_api();
        account = apimanager::get_instance()->get_account();
    }
    return waited;
}

void eventssorter::handle_api_update()
{
    apimanager::get_instance()->get_api(api_version, api);
}

// The last step for an event: the pointer is not used here afterwards.
void eventssorter::give_event_back(raweventbase* event, bool done)
{
    if (done)
        raweventsmanager::get_instance()->mark_as_done(event);
    else
        raweventsmanager::get_instance()->mark_as_failed(event);
}

void eventssorter::sort_event(raweventbase* event)
{
    bool finished = false;
    try {
        // Inside the try block, so a failure to renew the api also gives the event back instead of
        // losing it.
        handle_api_update();
        if (!dispatch(event, finished)) {
            // No producer queues such a type; it is dropped instead of
            // being left with nobody to free it.
            log_sorting_failure(event, "type sans traitement, evenement abandonne");
            finished = true;
        }
    } catch (const boost::thread_interrupted&) {
        // This handler must stand before the catch-all, which would otherwise swallow the stop
        // request. The event goes back as failed, without a new deadline, and the rethrow ends
        // start_working().
        give_event_back(event, false);
        throw;
    } catch (const std::exception& e) {
        log_sorting_failure(event, e.what());
        finished = false;
    } catch (...) {
        log_sorting_failure(event, "exception inconnue");
        finished = false;
    }
    // A deadline already on the event wins. Otherwise a failed local deletion waits 10 seconds and
    // a failed remote folder deletion 1 second; other types get no wait here.
    if (!finished && !has_deadline(event)) {
        if (event->get_type() == raweventtype::deleted_local)
            event->set_wait_time(LOCAL_DELETION_RETRY_SECONDS);
        else if (event->get_type() == raweventtype::deleted_remote_folder)
            event->set_wait_time(REMOTE_FOLDER_DELETION_RETRY_SECONDS);
    }
    give_event_back(event, finished);
}

// The return value says whether the type has a handler, finished says whether that handler
// completed. A handler that has to try again therefore gives true with finished false, and the
// event is not dropped as unknown.
bool eventssorter::dispatch(raweventbase* event, bool& finished)
{
    auto* local = dynamic_cast<rawlocalevent*>(event);
    auto* remote = dynamic_cast<rawremoteevent*>(event);
    if (local != nullptr) {
        switch (local->type) {
        case raweventtype::created_local:
            finished = handle_created_local_event(local);
            return true;
        case raweventtype::deleted_local:
            finished = handle_deleted_local_event(local);
            return true;
        case raweventtype::locked_local_file:
            finished = handle_locked_local_file_event(local);
            return true;
        case raweventtype::unlocked_local_file:
            finished = handle_unlocked_local_file_event(local);
            return true;
        // A local event with a remote type also ends here: the class of the event selects the
        // switch, not the type alone.
        default:
            return false;
        }
    }
    if (remote == nullptr)
        return false;
    switch (remote->type) {
    case raweventtype::created_remote_file:
        finished = handle_created_remote_file_event(remote);
        return true;
    case raweventtype::created_remote_folder:
        finished = handle_created_remote_folder_event(remote);
        return true;
    case raweventtype::modified_remote_file:
        finished = handle_modified_remote_file_event(remote);
        return true;
    case raweventtype::modified_remote_folder:
        finished = handle_modified_remote_folder_event(remote);
        return true;
    case raweventtype::deleted_remote_file:
        finished = handle_deleted_remote_file_event(remote);
        return true;
    case raweventtype::deleted_remote_folder:
        finished = handle_deleted_remote_folder_event(remote);
        return true;
    // Both types share one handler, which receives the whole event and can read the type from it.
    case raweventtype::locked_remote_file:
    case raweventtype::unlocked_remote_file:
        finished = handle_locked_or_unlocked_remote_file_event(remote);
        return true;
    case raweventtype::bug_report_request:
        finished = handle_bug_report_request_event(remote);
        return true;
    case raweventtype::created_rights:
    case raweventtype::modified_rights:
    case raweventtype::deleted_rights:
        finished = handle_rights_event(remote);
        return true;
    // This type and the next are finished at once: their handlers only answer true, so the events
    // leave the queue without any action.
    case raweventtype::delete_user:
        finished = handle_delete_user_event(remote);
        return true;
    case raweventtype::delete_user_content:
        finished = handle_delete_user_content_event(remote);
        return true;
    case raweventtype::file_upload_request:
        finished = handle_file_upload_request_event(remote);
        return true;
    case raweventtype::clean_rights:
    case raweventtype::reset_rights:
        finished = handle_clean_rights_event(remote);
        return true;
    default:
        return false;
    }
}
