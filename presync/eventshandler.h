#pragma once

#include "api/accountinfos.h"
#include "api/apifunctions.h"
#include "presync/typedevents.h"

#include <cstdint>
#include <list>
#include <utility>
#include <vector>

class FolderInfoCustom;
class raweventbase;

// The body of one handler thread: takes the typed events the queue assigns
// to its thread, carries each out and gives it back with its status. It
// never keeps, deletes or queues a typed event itself.
class eventshandler
{
public:
    eventshandler() = default;

    // The thread body; ends on a stop request (thread interruption).
    void start_working();
    void handle_connection_state();
    void handle_api_update();
    void give_event_back(eventbase* event, action_status::action_status status);
    // Carries one event out and gives it back; any exception of its
    // handler is logged and the event comes back as failed.
    void handle_event(eventbase* event);

    action_status::action_status handle_upload_file_event(evuploadfile* event);
    action_status::action_status handle_download_file_event(evdownloadfile* event);
    action_status::action_status handle_download_folder_event(evdownloadfolder* event);
    action_status::action_status handle_upload_bug_report_event(evuploadbugreport* event);
    action_status::action_status handle_right_event(evright* event);
    action_status::action_status handle_partial_sync_event(evpartialsync* event);
    action_status::action_status handle_clean_rights_event(ev_clean_rights* event);

    static void generate_download_folder_events(std::uint64_t event_number, const FolderInfoCustom* folder,
                                                int sync_dir_id, long long parent_id, bool recursive,
                                                std::list<raweventbase*>& out);
    // The status and whether raw events were generated (they carry the
    // event number from then on).
    std::pair<action_status::action_status, bool> make_partial_sync(std::uint64_t event_number, bool rights,
                                                                    const std::vector<long long>& folder_ids,
                                                                    int sync_dir_id);

private:
    action_status::action_status dispatch(eventbase* event);

    apifunctions api;
    accountinfos account;
    unsigned int api_version = 0;
};
