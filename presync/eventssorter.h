#pragma once

#include "api/accountinfos.h"
#include "api/apifunctions.h"

#include <string>

class raweventbase;
class rawlocalevent;
class rawremoteevent;

// The one consumer of the raw-event queue: takes one raw event at a time,
// decides what it means for the task and finishes it, posts typed or
// follow-up raw events, or gives it back to be tried again.
//
// Handlers take one event and answer true (finished) or false (to be tried
// again); they never delete it, the loop gives it back. A wait before the
// next attempt is a deadline on the event, never a sleep of this thread.
class eventssorter
{
public:
    explicit eventssorter(bool stop_when_empty);

    // The thread body. Returns when the queue is empty and stop_when_empty
    // is set, or on a stop request (thread interruption).
    void start_working();
    bool handle_connection_state();
    void handle_api_update();
    void give_event_back(raweventbase* event, bool done);
    // Dispatches one event taken from the queue and gives it back; any
    // exception of its handler is logged and the event comes back later.
    void sort_event(raweventbase* event);

    // Local elements.
    bool handle_created_local_event(rawlocalevent* event);
    bool handle_deleted_local_event(rawlocalevent* event);
    bool handle_locked_local_file_event(rawlocalevent* event);
    bool handle_unlocked_local_file_event(rawlocalevent* event);

    // Remote folder, file, lock, rights and request events.
    bool handle_created_remote_file_event(rawremoteevent* event);
    bool handle_created_remote_folder_event(rawremoteevent* event);
    bool handle_modified_remote_file_event(rawremoteevent* event);
    bool handle_modified_remote_folder_event(rawremoteevent* event);
    bool handle_deleted_remote_file_event(rawremoteevent* event);
    bool handle_deleted_remote_folder_event(rawremoteevent* event);
    bool handle_locked_or_unlocked_remote_file_event(rawremoteevent* event);
    bool handle_bug_report_request_event(rawremoteevent* event);
    bool handle_rights_event(rawremoteevent* event);
    bool handle_delete_user_event(rawremoteevent*) { return true; }
    bool handle_delete_user_content_event(rawremoteevent*) { return true; }
    bool handle_file_upload_request_event(rawremoteevent* event);
    bool handle_clean_rights_event(rawremoteevent* event);

    // Seconds an event waits after a failed attempt of its type.
    static constexpr unsigned int LOCAL_DELETION_RETRY_SECONDS = 10;
    static constexpr unsigned int REMOTE_FOLDER_DELETION_RETRY_SECONDS = 1;
    static constexpr unsigned int PAYMENT_REQUIRED_RETRY_SECONDS = 60;
    // A deleted file's queued download is waited for, 500 ms at a time, at
    // most this many times before the event is given back.
    static constexpr int DOWNLOAD_LEAVE_TRIES = 60;
    // Marks the raw events the poller read from the platform's event list:
    // only those may carry the platform's requests to the user.
    static constexpr const char* FROM_EVENT_STREAM_KEY = "from_event_stream";
    // Tries to move a deletion's path registration, 200 ms apart at first.
    static constexpr int PROMOTION_TRIES = 5;

private:
    // False when no handler takes the event's type.
    bool dispatch(raweventbase* event, bool& finished);
    bool handle_created_local_folder(rawlocalevent* event);
    bool handle_created_local_file(rawlocalevent* event);
    // The platform refused the folder (rights, quota, case or name): true,
    // with finished set, when the status is one of these refusals.
    bool settle_refused_folder(rawlocalevent* event, int status, const std::string& folder, bool for_file,
                               bool& finished);
    // A request of the platform is acted on only for the signed-in account
    // and only when it came through the event list.
    bool is_addressed_to_me(rawremoteevent* event) const;
    static bool is_from_event_stream(rawremoteevent* event);
    bool handle_created_office_lock(rawlocalevent* event, const std::string& document);
    // The deletion of target (P itself or a folder above it), with its
    // path registered.
    bool delete_local_element(rawlocalevent* event, const std::string& target, bool climbed);

    apifunctions api;
    accountinfos account;
    const bool stop_when_empty;
    unsigned int api_version = 0;
};

// True when the file was last modified more than `hours` ago; false when
// its time cannot be read.
bool is_older(const std::string& path, int hours);
