/*
 * Carries out typed events: folder downloads, bug reports, rights cleaning, rights changes and
 * partial syncs. Handlers answer done when the event needs no more work and failed when it has to
 * be tried again. Folder downloads, rights changes and partial syncs produce raw events for the
 * raweventsmanager queue, the last two through make_partial_sync. An event number handed to raw
 * events must leave the typed event, or it would be reported as finished too early.
 */
#include "engine/executor_seams.h"
#include "presync/eventshandler.h"

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/tree_platform_adapter.h"
#include "engine/command_seams.h"
#include "errors/error_manager.h"
#include "model/FolderInfoCustom.h"
#include "model/acl_folder_rights.h"
#include "model/folders_manager.h"
#include "model/rawevents.h"
#include "presync/raweventsmanager.h"
#include "presync/rawremotemaker.h"
#include "storage/configurationmanager.h"
#include "storage/eventnumbersmanager.h"
#include "storage/taskfolderservices.h"

#include <algorithm>
#include <memory>

namespace {

void log_handler_line(const std::string& text, LoggingLevel level, guilogging::guilogging gui)
{
    logger::get_instance()->log(text, level, gui);
}

internationalizationmanager* handler_texts()
{
    return internationalizationmanager::get_instance();
}

// Frees the raw events of a list nobody took.
struct owned_raw_events
{
    std::list<raweventbase*> events;
    // Covers the early returns and exceptions between filling the list and queueing it.
    ~owned_raw_events()
    {
        for (raweventbase* e : events)
            delete e;
    }
    // The queue takes the events; the list is left empty.
    void hand_to_queue()
    {
        std::list<raweventbase*> handed;
        // The swap empties the member before the queue gets the pointers, so the destructor cannot
        // delete events that were handed over.
        handed.swap(events);
        raweventsmanager::get_instance()->add_events(handed);
    }
};

void set_event_number(raweventbase* event, std::uint64_t number)
{
    if (auto* local = dynamic_cast<rawlocalevent*>(event))
        local->event_id = number;
    else if (auto* remote = dynamic_cast<rawremoteevent*>(event))
        remote->event_id = number;
}

} // namespace

// Walks the listing depth first and puts a folder ahead of its content, so a parent's creation
// precedes that of its children. A folder with two files and one subfolder holding one file gives
// 1 + 2 + 1 + 1 = 5 events when recursive, and 1 + 2 = 3 otherwise, as subfolders are then left
// out. The caller owns what is added to out.
void eventshandler::generate_download_folder_events(std::uint64_t event_number,
                                                    const FolderInfoCustom* folder, int sync_dir_id,
                                                    long long parent_id, bool recursive,
                                                    std::list<raweventbase*>& out)
{
    out.push_back(make_remote_event(raweventtype::created_remote_folder, event_number, folder->id, parent_id,
                                    sync_dir_id));
    for (const FileInfoCustom* file : folder->files)
        out.push_back(make_remote_event(raweventtype::created_remote_file, event_number, file->id, folder->id,
                                        sync_dir_id));
    if (!recursive)
        return;
    for (const FolderInfoCustom* sub : folder->folders)
        generate_download_folder_events(event_number, sub, sync_dir_id, folder->id, true, out);
}

action_status::action_status eventshandler::handle_download_folder_event(evdownloadfolder* event)
{
    tree_platform_adapter platform(api);
    auto listed = platform.get_folder_infos(event->folder_id, -1, apifunctions::Minimal);
    // Codes 1 and 2 end the event without generating anything; it keeps its number, which
    // mark_as_done then reports.
    if (listed.second == 2 || listed.second == 1)
        return action_status::done;
    if (listed.second == 11 || !listed.first)
        return action_status::failed;
    owned_raw_events generated;
    generate_download_folder_events(event->event_number, listed.first.get(), event->sync_dir_id,
                                    event->parent_folder_id, event->recursive, generated.events);
    if (!generated.events.empty()) {
        // The count has to be recorded while the list is still full: hand_to_queue empties it, and
        // size() would then give 0.
        eventnumbersmanager::get_instance()->mark_as_multiples(event->sync_dir_id, event->event_number,
                                                               static_cast<int>(generated.events.size()));
        generated.hand_to_queue();
        // The raw events carry the number from here on. Left in the event, it would be reported by
        // mark_as_done whatever became of them.
        event->event_number = 0;
    }
    return action_status::done;
}

action_status::action_status eventshandler::handle_upload_bug_report_event(evuploadbugreport* event)
{
    if (!configurationmanager::get_instance()->get_config().acceptReports)
        return action_status::done;
    std::string reason = event->reason;
    if (reason.empty())
        reason = event->kind == 1 ? "automatic" : event->kind == 2 ? "requested" : "";
    const auto report = command_seams::supportReport();
    const bool sent = report->send_bug_report(false, reason, event->report_text);
    // Only automatic reports pass on the outcome. The event ends as done even when sending failed,
    // so it is not tried again.
    if (event->kind == 1)
        report->notify_automatic_report_sent(sent);
    return action_status::done;
}

action_status::action_status eventshandler::handle_clean_rights_event(ev_clean_rights* event)
{
    // Mode 0 does nothing when the service slot is empty, and a mode other than 0 or 1 is ignored;
    // the event is done in each case.
    if (event->mode == 0) {
        if (const auto services = taskfolderservices_slot().get())
            services->clean_folders_rights(event->base_directory);
    } else if (event->mode == 1) {
        brinx::ntfs::reset_folders_rights(event->base_directory, event->sync_dir_id);
    }
    return action_status::done;
}

// Handles the local elements of each changed folder first, then synchronises those folders through
// make_partial_sync. The event itself remembers the folders already handled, so a retry resumes
// where the last attempt failed.
action_status::action_status eventshandler::handle_right_event(evright* event)
{
    if (event->changes.empty())
        return action_status::done;
    std::vector<long long> ids;
    for (const right_change& change : event->changes)
        ids.push_back(change.folder_id);
    tree_platform_adapter platform(api);
    for (const long long id : ids) {
        // This skips duplicates as well as folders from earlier attempts: with ids 5, 8, 5 the
        // second 5 is found because the first was recorded.
        const auto done = std::find(event->handled_folders.begin(), event->handled_folders.end(), id);
        if (done != event->handled_folders.end())
            continue;
        bool removed = false;
        try {
            removed = folders_manager::get_instance()->delete_local_elements_on_right_change(
                event->sync_dir_id, id, platform, false);
        } catch (const tolvaneexception&) {
            removed = false;
        }
        if (!removed)
            return action_status::failed;
        event->handled_folders.push_back(id);
    }
    const std::uint64_t first = event->changes.front().event_number;
    const auto result = make_partial_sync(first, true, ids, event->sync_dir_id);
    if (result.second) {
        // The raw events now carry this number, so its change is taken out. With changes numbered
        // 7 and 8, 7 is carried and mark_as_done reports 8 alone.
        const auto carried = std::find_if(event->changes.begin(), event->changes.end(),
                                          [first](const right_change& c) { return c.event_number == first; });
        if (carried != event->changes.end())
            event->changes.erase(carried);
    }
    return result.first;
}

action_status::action_status eventshandler::handle_partial_sync_event(evpartialsync* event)
{
    if (event->folder_ids.empty())
        return action_status::done;
    const std::vector<long long> ids(event->folder_ids.begin(), event->folder_ids.end());
    // An event without numbers uses 0; the search below then runs on an empty list and removes
    // nothing.
    const std::uint64_t first = event->event_numbers.empty() ? 0 : event->event_numbers.front();
    const auto result = make_partial_sync(first, false, ids, event->sync_dir_id);
    if (result.second) {
        const auto carried = std::find(event->event_numbers.begin(), event->event_numbers.end(), first);
        if (carried != event->event_numbers.end())
            event->event_numbers.erase(carried);
    }
    return result.first;
}

// The second value of the pair is true only when raw events were queued under event_number, which
// tells the caller to drop that number from its own event.
std::pair<action_status::action_status, bool>
eventshandler::make_partial_sync(std::uint64_t event_number, bool rights,
                                 const std::vector<long long>& folder_ids, int sync_dir_id)
{
    if (folder_ids.empty())
        return {action_status::done, false};
    const userconfig config = configurationmanager::get_instance()->get_config();
    std::vector<long long> list(folder_ids);
    // Sorting must come first, as unique only removes equal neighbours: 9, 4, 9 becomes 4, 9 and
    // is logged as "4,9".
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    std::string joined;
    for (const long long id : list)
        joined += (joined.empty() ? "" : ",") + std::to_string(id);
    if (rights) {
        log_handler_line(handler_texts()->get_translation_for("TV2_REMOTERIGHTSCHANGED_EVENT", joined),
                         LoggingLevel::DEBUG, guilogging::NO_GUI);
        log_handler_line(handler_texts()->get_translation_for("TV_GUI_CALCULATING_RIGHTS"),
                         LoggingLevel::INFO, guilogging::STATUS);
    } else {
        log_handler_line(handler_texts()->get_translation_for("TV2_PARTIALSYNC_EVENT", joined),
                         LoggingLevel::INFO, guilogging::NO_GUI);
    }
    // These values stay in force when no configured task has this id.
    syncmode::syncmode mode = syncmode::TwoWays;
    brinx::override_mode::override_mode override_mode = brinx::override_mode::OverrideAuto;
    for (const syncjob& job : config.tasks)
        if (job.id == sync_dir_id) {
            mode = job.sync_mode;
            override_mode = job.override_mode;
            break;
        }

    folders_manager* caches = folders_manager::get_instance();
    tree_platform_adapter platform(api);
    branch_sync_result result;
    try {
        result = caches->sync_branches(sync_dir_id, platform, config.osTrash, list, account.id, mode,
                                       override_mode);
    } catch (const tolvaneexception&) {
        return {action_status::failed, false};
    }
    owned_raw_events generated;
    const bool listed = result.events != nullptr;
    if (listed) {
        // Swapping moves the pointers into the guard, so the returns below free them unless they
        // were queued. The list object itself still has to be deleted.
        generated.events.swap(*result.events);
        delete result.events;
    }
    // Statuses 1 and 2 go to the error registry, with a flag that tells them apart, and the event
    // ends as done instead of being retried.
    if (result.status == 1 || result.status == 2) {
        std::string base;
        try {
            base = caches->get_base_directory(sync_dir_id);
        } catch (const tolvaneexception&) {
            return {action_status::failed, false};
        }
        executor_seams::errorRegistry()->handle_remote_folder_inaccessible(sync_dir_id, base,
                                                                           result.status == 1);
        return {action_status::done, false};
    }
    // A null list is a failure even with status 0, whereas an empty list is a success with nothing
    // to queue, and the number stays with the caller.
    if (result.status != 0 || !listed)
        return {action_status::failed, false};

    bool generated_any = false;
    if (!generated.events.empty()) {
        for (raweventbase* e : generated.events) {
            set_event_number(e, event_number);
            e->get_infos()->set("force_versions_check", true);
        }
        eventnumbersmanager::get_instance()->mark_as_multiples(sync_dir_id, event_number,
                                                               static_cast<int>(generated.events.size()));
        generated.hand_to_queue();
        generated_any = true;
    }
    if (rights)
        log_handler_line(handler_texts()->get_translation_for("TV_GUI_CALCULATING_RIGHTS_DONE"),
                         LoggingLevel::INFO, guilogging::STATUS);
    else
        log_handler_line(handler_texts()->get_translation_for("TV2_PARTIALSYNC_DONE"), LoggingLevel::INFO,
                         guilogging::NO_GUI);
    return {action_status::done, generated_any};
}
