// The record-keeping kinds other than the platform quota: each handler looks
// only at records of its own kind and supersedes the ones a report covers.
#include "errors/error_manager.h"

#include "MiscClasses/containerkeys.h"
#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/msgdispatch.h"
#include "MiscClasses/tolvaneexception.h"
#include "MiscClasses/utf8text.h"
#include "api/apifunctions.h"
#include "api/apimanager.h"
#include "api/cache_platform_client.h"
#include "errors/error_services.h"
#include "http/connectionspeedmanager.h"
#include "model/folders_manager.h"

#include <memory>

namespace {

bool same_normalised(const std::string& a, const std::string& b)
{
    return genericfilesystem::make_normalized_path(a) == genericfilesystem::make_normalized_path(b);
}

// The key of a record: a path that is not UTF-8 keeps its bytes, so two
// such names never become one record.
std::string record_key_of(const std::string& path)
{
    return utf8text::is_valid(path) ? genericfilesystem::make_normalized_path(path) : path;
}

// Key of the letter-case records: Docs/A.txt and docs/a.TXT both give docs/a.txt, so either
// spelling finds the other's record.
std::string case_folded(const std::string& path)
{
    return conversions::to_lower(genericfilesystem::make_normalized_path(path));
}

std::unique_ptr<genericcontainer<std::string>> message_with_path(const std::string& path)
{
    auto message = std::make_unique<genericcontainer<std::string>>();
    message->set(containerkeys::ERROR_NOTIF_OBJ, path);
    return message;
}

// Goes out with add, not to ERROR_NOTIF_GROUP: it announces a state of the synchronisation and
// carries no error id.
void post_sync_paused(bool paused)
{
    auto message = std::make_unique<genericcontainer<std::string>>();
    message->set(containerkeys::MSG_SYNC_PAUSED, paused);
    msgdispatch::get_instance()->add(message.release());
}

} // namespace

// Takes the element out of both trees, then weighs the report against the task's records of this
// kind: one that already covers it ends the call, those it covers are replaced. The trees are
// changed before errors_mutex is taken, and a tolvaneexception from them ends the call with no
// record and no message.
void error_manager::handle_path2long_error(unsigned long event_id, long long element_id, long long parent_id,
                                           bool is_file, const std::string& path, int task_id)
{
    folders_manager* trees = folders_manager::get_instance();
    try {
        if (is_file) {
            trees->remove_file_from_local_list(task_id, element_id, delete_option::keep_on_disk);
            trees->remove_file_from_remote_list(task_id, element_id);
        } else {
            trees->remove_folder_from_local_list(task_id, element_id, delete_option::keep_on_disk);
            trees->remove_folder_from_remote_list(task_id, element_id);
        }
    } catch (const tolvaneexception&) {
        return;
    }

    std::lock_guard<std::mutex> lock(errors_mutex);
    // Pointers are merely collected in the loop and dropped later by supersede, so a return from
    // inside it leaves the registry as it was, even after some were collected.
    std::list<error_base*> superseded;
    for (error_base* base : records_of(error_type::path2long)) {
        auto* record = static_cast<path2long_error*>(base);
        if (record->task_id != task_id)
            continue;
        if (record->element_id == element_id && record->is_file == is_file) {
            // A record under repair keeps its id. If it were replaced now, a successful retry
            // would look for the old id, find nothing and leave the new record standing.
            if (is_error_retried(record->get_id()))
                return;
            superseded.push_back(record);
            break;
        }
        // The ids show one level of nesting and work even when a path is empty: a recorded parent
        // folder covers the element, and a reported folder covers its direct children.
        if (!record->is_file && record->element_id == parent_id)
            return;
        if (!is_file && record->parent_id == element_id) {
            superseded.push_back(record);
            continue;
        }
        // Paths find deeper nesting. With folder a/b recorded, a report for a/b/c/d.txt ends here;
        // a report for folder a puts the a/b record into superseded. A file has nothing below it,
        // hence the is_file tests.
        if (!path.empty() && !record->path.empty()) {
            if (same_normalised(path, record->path))
                return;
            if (!record->is_file && genericfilesystem::is_sub_path(record->path, path, false))
                return;
            if (!is_file && genericfilesystem::is_sub_path(path, record->path, false))
                superseded.push_back(record);
        }
    }
    auto message = message_with_path(path);
    // The link opens the folder itself or, for a file, the folder it lies in.
    message->set(containerkeys::ERROR_NOTIF_OBJ2, folder_link(is_file ? parent_id : element_id));
    supersede(
        superseded,
        [&](unsigned int id) {
            return std::make_unique<path2long_error>(id, event_id, element_id, parent_id, is_file, path,
                                                     task_id);
        },
        message.release(), true, false);
}

// Builds a new remote event for the element from the ids kept in the record and hands it to the
// event queue. It does not wait for that event to be carried out, so true does not mean the
// element is on disk yet.
bool error_manager::retry_path2long_error(path2long_error* error)
{
    const apifunctions api = apimanager::get_instance()->get_api();
    const std::pair<long long, ApiResponse> parent = error->is_file
                                                         ? api.get_file_parent_id(error->element_id)
                                                         : api.get_folder_parent_id(error->element_id);
    if (parent.first == 0)
        return parent.second != OtherError;
    RemoteEventEntity event(RemoteEventEntity::Src(1));
    event.setTaskId(error->task_id);
    event.setEventId(static_cast<long long>(error->event_id));
    event.setTargetId(error->element_id);
    if (error->is_file) {
        event.setEventType(RemoteEventEntity::EventType(3));
        // The parent just read from the platform is used, not the record's parent_id, so a move
        // since the report is taken into account. A folder's event is given no parent id.
        event.setParentId(parent.first);
    } else {
        event.setEventType(RemoteEventEntity::EventType(27));
        event.setSpecialType(RemoteEventEntity::SpecialType(6));
    }
    if (const auto queue = error_event_queue_slot().get())
        queue->add_remote_event(event);
    return true;
}

void error_manager::handle_invalid_case_error(const std::string& path, apifunctions& client, int task_id)
{
    // The trees are changed before errors_mutex is taken, so other reports need not wait for them.
    try {
        folders_manager::get_instance()->remove_path_from_local_list(task_id, path,
                                                                     delete_option::keep_on_disk);
        const cache_platform_client platform(client);
        folders_manager::get_instance()->remove_path_from_remote_list(task_id, path, platform, false);
    } catch (const tolvaneexception&) {
        return;
    }
    std::lock_guard<std::mutex> lock(errors_mutex);
    pv_handle_invalid_case_error(true, path, task_id);
}

void error_manager::handle_invalid_case_error(const std::string& path, long long folder_id, int task_id)
{
    try {
        folders_manager::get_instance()->remove_folder_from_local_list(task_id, folder_id,
                                                                       delete_option::keep_on_disk);
        folders_manager::get_instance()->remove_folder_from_remote_list(task_id, folder_id);
    } catch (const tolvaneexception&) {
        return;
    }
    std::lock_guard<std::mutex> lock(errors_mutex);
    // False marks the report as remote: a record with the same key then suffices, whatever its
    // covers_local_reports says.
    pv_handle_invalid_case_error(false, path, task_id);
}

void error_manager::handle_composition_twin_error(const std::string& path, int task_id)
{
    std::lock_guard<std::mutex> lock(errors_mutex);
    pv_handle_invalid_case_error(true, path, task_id);
}

void error_manager::pv_handle_invalid_case_error(bool local, const std::string& path, int task_id)
{
    // Paths are compared by folded key within one task. With Photos recorded, a report of
    // photos/x.jpg lies below the key photos and ends without a new record; with Photos/X.jpg
    // recorded, a report of photos replaces it.
    const std::string key = case_folded(path);
    std::list<error_base*> superseded;
    for (error_base* base : records_of(error_type::invalid_case)) {
        auto* record = static_cast<invalid_case_error*>(base);
        if (record->task_id != task_id)
            continue;
        const std::string record_key = case_folded(record->path);
        if (record_key == key) {
            // With equal keys, a local report replaces the record unless covers_local_reports is
            // set on it.
            if (!local || record->covers_local_reports)
                return;
            superseded.push_back(record);
            break;
        }
        if (genericfilesystem::is_sub_path(record_key, key, false))
            return;
        if (genericfilesystem::is_sub_path(key, record_key, false))
            superseded.push_back(record);
    }
    // Hide is the one action offered, since repair has no case for this kind and would return
    // false.
    supersede(
        superseded,
        [&](unsigned int id) { return std::make_unique<invalid_case_error>(id, path, false, task_id); },
        message_with_path(path).release(), false, true);
}

void error_manager::handle_invalid_remote_name_error(const std::string& path, int task_id)
{
    std::lock_guard<std::mutex> lock(errors_mutex);
    pv_handle_named_error(error_type::invalid_remote_name, path, task_id);
}

void error_manager::handleInsufficientRemoteRight(std::string path, unsigned int task_id)
{
    std::lock_guard<std::mutex> lock(errors_mutex);
    pv_handle_named_error(error_type::insufficient_remote_right, path, static_cast<int>(task_id));
}

void error_manager::pv_handle_named_error(error_type::error_type kind, const std::string& path, int task_id)
{
    // These keys are not folded to lower case, unlike those of pv_handle_invalid_case_error, so
    // Docs and docs can be two records.
    const std::string key = record_key_of(path);
    std::list<error_base*> superseded;
    for (error_base* base : records_of(kind)) {
        auto* record = static_cast<invalid_remote_name_error*>(base);
        // A missing right on the platform holds whatever the task.
        if (kind == error_type::invalid_remote_name && record->task_id != task_id)
            continue;
        const std::string record_key = record_key_of(record->path);
        // For insufficient_remote_right the covering record may come from another task: with a
        // path recorded by task 1, a report from task 2 for it or for something below it ends
        // here.
        if (record_key == key || genericfilesystem::is_sub_path(record_key, key, false))
            return;
        if (genericfilesystem::is_sub_path(key, record_key, false))
            superseded.push_back(record);
    }
    // The lambda spells out its return type because its two branches build different classes, from
    // which no single type could be deduced.
    supersede(
        superseded,
        [&](unsigned int id) -> std::unique_ptr<error_base> {
            if (kind == error_type::invalid_remote_name)
                return std::make_unique<invalid_remote_name_error>(id, path, task_id);
            return std::make_unique<insufficient_remote_right_error>(id, path, task_id);
        },
        message_with_path(path).release(), false, true);
}

void error_manager::handle_insufficient_local_storage_error()
{
    std::lock_guard<std::mutex> lock(errors_mutex);
    // At most one such record exists, so repeated reports of a full disk announce one error. The
    // pause after this block is applied again for each report.
    if (records_of(error_type::insufficient_local_storage).empty()) {
        const unsigned int id = take_id();
        errors.push_back(std::make_unique<insufficient_local_storage_error>(id));
        post_added(error_type::insufficient_local_storage, id, new genericcontainer<std::string>(), true,
                   false);
        // Without a window nobody presses retry: the room is looked at again
        // and the transfers resume by themselves. Started once, it watches
        // every later full disk as well.
        if (!space_watch)
            space_watch = std::make_unique<local_space::watch>(&local_space::check_interval, [this] {
                // The id is copied out under the lock, which ends before retry is called: retry
                // locks errors_mutex itself, and a std::mutex cannot be locked twice by one
                // thread. If the user's retry of the same id is still running, this one returns
                // false.
                unsigned int full = 0;
                bool recorded = false;
                {
                    std::lock_guard<std::mutex> lock(errors_mutex);
                    for (const error_base* record : records_of(error_type::insufficient_local_storage)) {
                        full = record->get_id();
                        recorded = true;
                    }
                }
                if (recorded && local_space::available()) {
                    logger::log("[ERROR] Espace disque local de nouveau disponible, reprise des transferts");
                    retry(full, true);
                }
                return false;
            });
    }
    apimanager::get_instance()->set_paused(true);
    ConnectionSpeedManager::get_instance()->pause_transfers();
    post_sync_paused(true);
}

bool error_manager::retry_insufficient_local_storage_error(insufficient_local_storage_error* /*error*/)
{
    // The room is checked here as well because the user may press retry while the disk is still
    // full; false then keeps both the record and the pause. Otherwise the three pausing steps of
    // handle_insufficient_local_storage_error are undone, and true lets retry remove the record.
    if (!local_space::available()) {
        logger::log("[ERROR] Espace disque local toujours insuffisant, transferts toujours en pause");
        return false;
    }
    apimanager::get_instance()->set_paused(false);
    ConnectionSpeedManager::get_instance()->unpause_transfers();
    post_sync_paused(false);
    return true;
}
