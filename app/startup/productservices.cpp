/*
 * Implements several small interfaces by handing their calls to services that already exist,
 * mostly without changing arguments or results. Platform requests fetch the current client each
 * time and wrap it in a temporary adapter or synchronizer, so these classes keep no client between
 * calls. A few methods do more than forward: a refused name is matched to the task that holds it,
 * badge states are converted to another map type, and task ids are gathered from the
 * configuration.
 */
#include "app/startup/productservices.h"

#include "MiscClasses/folderrights.h"
#include "MiscClasses/macoswrapper.h"
#include "api/apimanager.h"
#include "api/tree_platform_adapter.h"
#include "errors/error_manager.h"
#include "model/folders_manager.h"
#include "model/safe_folder_protector.h"
#include "model/state_manager.h"
#include "model/sync_filter.h"
#include "presync/presync_branch_synchronizer.h"
#include "storage/configurationmanager.h"

namespace {

// Returns the client by value, so each request works with its own object for as long as it runs.
apifunctions current_api()
{
    return apimanager::get_instance()->get_api();
}

} // namespace

void sync_filter_listing::refused_name(const std::string& path)
{
    // The deepest task folder holding the path.
    const userconfig config = configurationmanager::get_instance()->get_config();
    // Points into the local configuration copy above, which therefore has to live until the error
    // has been recorded.
    const syncjob* holder = nullptr;
    for (const syncjob& task : config.tasks) {
        // The path must lie below the folder, with a slash right after it and at least one more
        // character. For the folder /d/a, the path /d/a/x matches, but /d/a, /d/a/ and /d/ab/x do
        // not. If /d/a/b is a task folder too, it wins for /d/a/b/x because it is longer.
        const std::string& folder = task.local_folder;
        if (path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/' && (!holder || folder.size() > holder->local_folder.size()))
            holder = &task;
    }
    // A path outside all task folders leaves no error record.
    if (holder)
        error_manager::get_instance()->handle_invalid_remote_name_error(path, holder->id);
}

bool sync_filter_listing::is_ignored_folder_for_upload(const std::string& path)
{
    return sync_filter::is_ignored_folder_for_upload(path);
}

bool sync_filter_listing::is_ignored_file_for_upload(const std::string& path, bool flag)
{
    return sync_filter::is_ignored_file_for_upload(path, flag);
}

bool task_folder_protection::lock(const std::string& path)
{
    return safe_folder_protector::get_instance().lock(path);
}

bool task_folder_protection::unlock(const std::string& path)
{
    return safe_folder_protector::get_instance().unlock(path);
}

void state_badges::set_state(int task, const std::string& path, FileStatus::FileStatus state, bool notify)
{
    state_manager::get_instance()->set_state(task, path, state, notify);
}

void state_badges::set_states(int task, const state_map& states, bool notify)
{
    // The registry takes a different map type, so each pair is rebuilt as a tuple with its two
    // values in the same order.
    pathstatemap converted;
    for (const auto& entry : states)
        converted[entry.first] = boost::make_tuple(entry.second.first, entry.second.second);
    state_manager::get_instance()->set_states(task, converted, notify);
}

std::vector<int> task_folder_lookups::configured_task_ids()
{
    std::vector<int> ids;
    // The range-based loop keeps the configuration object alive while its tasks are read, even if
    // get_config returns a temporary.
    for (const syncjob& task : configurationmanager::get_instance()->get_config().tasks)
        ids.push_back(task.id);
    return ids;
}

std::string task_folder_lookups::unsafe_get_base_directory(int task)
{
    return folders_manager::get_instance()->unsafe_get_base_directory(task);
}

long long task_folder_lookups::get_path_id(int task, const std::string& path, bool files, bool folders,
                                           bool remote)
{
    return folders_manager::get_instance()->get_path_id(task, path, files, folders, remote);
}

long long task_folder_lookups::unsafe_get_path_id(int task, const std::string& path, bool files, bool folders,
                                                  bool remote)
{
    return folders_manager::get_instance()->unsafe_get_path_id(task, path, files, folders, remote);
}

long long task_folder_lookups::unsafe_get_folder_parent_folder(int task, long long id, bool local)
{
    return folders_manager::get_instance()->unsafe_get_folder_parent_folder(task, id, local);
}

std::pair<std::unique_ptr<FolderInfoCustom>, int>
signed_in_tree_client::get_folder_infos(long long folder_id, int depth, int folder_mode)
{
    // The client is a named local so that it outlives the temporary adapter built from it, which
    // lasts until the end of the return statement. The other methods of this class follow the same
    // pattern.
    const apifunctions api = current_api();
    return tree_platform_adapter(api).get_folder_infos(folder_id, depth, folder_mode);
}

std::vector<locked_file> signed_in_tree_client::get_locked_files(long long folder_id)
{
    const apifunctions api = current_api();
    return tree_platform_adapter(api).get_locked_files(folder_id);
}

file_parent_answer signed_in_tree_client::get_file_parent_id(long long file_id)
{
    const apifunctions api = current_api();
    return tree_platform_adapter(api).get_file_parent_id(file_id);
}

folder_rights_answer signed_in_tree_client::get_folder_rights(long long folder_id)
{
    const apifunctions api = current_api();
    return tree_platform_adapter(api).get_folder_rights(folder_id);
}

int signed_in_tree_client::is_child_of(long long root_id, long long folder_id)
{
    const apifunctions api = current_api();
    return tree_platform_adapter(api).is_child_of(root_id, folder_id);
}

void signed_in_branch_synchronizer::synchronize(syncmode::syncmode mode,
                                                brinx::override_mode::override_mode override, int task,
                                                const std::string& base_path, bool flag,
                                                FolderInfoCustom* local, FolderInfoCustom* remote,
                                                std::list<raweventbase*>* events)
{
    // The client is fetched once, before the branch is processed; it and the synchronizer are
    // temporaries that last until the call has returned.
    presync_branch_synchronizer(current_api())
        .synchronize(mode, override, task, base_path, flag, local, remote, events);
}

void signed_in_branch_synchronizer::remove_elements_existing_in_events(const std::string& base_path,
                                                                       FolderInfoCustom* local,
                                                                       FolderInfoCustom* remote,
                                                                       const std::list<raweventbase*>& events)
{
    presync_branch_synchronizer(current_api())
        .remove_elements_existing_in_events(base_path, local, remote, events);
}

void task_folder_services::clean_folders_rights(std::string const& folder)
{
    // The backend is looked up at each call and not stored, so the call goes to the one in use at
    // that moment.
    brinx::ntfs::rights_backend::in_use()->clean_folders_rights(folder);
}

bool task_folder_services::load_helper()
{
    return macoswrapper::load_helper();
}

bool task_folder_services::unload_helper()
{
    return macoswrapper::unload_helper();
}

std::string remote_folder_path(long long folder_id)
{
    return current_api().getFolderPath(folder_id);
}

// Splits the client's answer in two: the path is the return value, and the response is written
// through the reference. Whatever the caller had in response is overwritten on each normal return.
std::string remote_element_path(long long root_id, long long object_id, bool is_file, ApiResponse& response)
{
    const std::pair<std::string, ApiResponse> answer =
        current_api().get_element_path(root_id, object_id, is_file);
    response = answer.second;
    return answer.first;
}

// Uses the client passed by the caller, not the API manager's current one. Only the second half of
// the answer is returned, as a raw pointer; the first half is dropped, so the caller learns
// nothing from it.
std::list<FileInfoCustom*>* read_file_versions(apifunctions& api, long long file_id)
{
    return api.get_file_versions(file_id).second;
}
