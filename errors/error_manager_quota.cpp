// Platform quota errors: one record per exhausted quota, gathering every file
// that waits for room, task by task.
#include "errors/error_manager.h"

#include "MiscClasses/containerkeys.h"
#include "MiscClasses/genericfilesystem.h"
#include "api/apifunctions.h"
#include "api/apimanager.h"
#include "api/operationresults.h"
#include "errors/error_services.h"
#include "model/FolderInfoCustom.h"

#include <memory>

namespace {

using storage_error = insufficient_remote_storage_error;

// Whether an existing record already stands for a file refused in folder_id.
bool accounts_for(const storage_error& record, const std::string& path, long long folder_id)
{
    // A user-quota or platform-space record stands for any refused file, wherever it lies; only a
    // folder record looks at the file's place. A record for /a thus covers /a/b/x.txt even when
    // the two folder ids differ.
    return record.storage_error_type != remote_storage_error_type::folder_quota ||
           record.folder_id == folder_id || genericfilesystem::is_sub_path(record.folder_path, path, false);
}

// used + size beyond the limit; equal to it still fits.
bool exceeds(unsigned long long used, unsigned long long size,
             const std::unique_ptr<unsigned long long>& limit)
{
    // A null limit is never exceeded. With 95 used and a limit of 100, a size of 5 gives 100 and
    // fits, while 6 gives 101 and does not.
    return limit && used + size > *limit;
}

// Adds after into's own files, task by task; a task that into lacks gets its list from operator[].
// Nothing is deduplicated, and from stays intact.
void append_paths(storage_error& into, const storage_error& from)
{
    for (const auto& task : from.paths_by_task) {
        auto& list = into.paths_by_task[task.first];
        list.insert(list.end(), task.second.begin(), task.second.end());
    }
}

std::string last_name(std::string folder)
{
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    if (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    return genericfilesystem::get_file_name(folder);
}

} // namespace

void error_manager::handle_insufficient_remote_storage_error(const std::string& path, long long folder_id,
                                                             unsigned long size, int task_id)
{
    // A report that joins an existing record costs no platform call. Otherwise the quotas decide,
    // and absorb_storage_records goes through the records again, since another thread may have
    // added one in the meantime.
    if (join_storage_record(path, folder_id, task_id))
        return;
    // The platform is asked with no registry lock held: other reports go on.
    std::unique_ptr<storage_error> fresh = exceeded_quota(path, folder_id, size, task_id);
    if (fresh)
        absorb_storage_records(std::move(fresh));
}

bool error_manager::join_storage_record(const std::string& path, long long folder_id, int task_id)
{
    std::lock_guard<std::mutex> lock(errors_mutex);
    for (error_base* base : records_of(error_type::insufficient_remote_storage)) {
        auto* found = static_cast<storage_error*>(base);
        if (!accounts_for(*found, path, folder_id))
            continue;
        const unsigned int id = take_id();
        // The record is replaced, not edited, so listeners see a deletion and then an addition
        // under a new id. Everything is copied out of found here, before drop_records gets it;
        // used and quota remain those of the earlier report.
        auto joined = std::make_unique<storage_error>(id, found->storage_error_type, found->paths_by_task,
                                                      found->folder_path, found->used, found->quota, path,
                                                      found->folder_id, found->folder_name, task_id);
        const std::string parent = genericfilesystem::get_parent(path);
        if (genericfilesystem::is_sub_path(parent, joined->folder_path, false))
            joined->folder_path = parent;
        std::list<unsigned int> ids;
        drop_records({found}, ids);
        storage_error* added = joined.get();
        errors.push_back(std::move(joined));
        notify_deleted(ids);
        post_storage_added(*added);
        return true;
    }
    return false;
}

// Null means there is nothing to record: the call failed, gave no quotas, or showed no level that
// the file overruns.
std::unique_ptr<insufficient_remote_storage_error>
error_manager::exceeded_quota(const std::string& path, long long folder_id, unsigned long size, int task_id)
{
    const apifunctions api = apimanager::get_instance()->get_api();
    const std::pair<ApiResponse, quotainfos*> answer = api.get_quota_infos(folder_id);
    // Takes ownership before the response is tested, so the early return frees the answer too.
    const std::unique_ptr<quotainfos> quotas(answer.second);
    if (answer.first != Ok || !quotas)
        return nullptr;
    struct level
    {
        remote_storage_error_type::remote_storage_error_type type;
        unsigned long long used;
        // Refers into quotas, which must therefore outlive the levels.
        const std::unique_ptr<unsigned long long>& limit;
    };
    // In this order: the first one exceeded is the one recorded.
    const level levels[] = {
        {remote_storage_error_type::platform_space, quotas->platform_used, quotas->platform_quota},
        {remote_storage_error_type::user_quota, quotas->user_used, quotas->user_quota},
        {remote_storage_error_type::folder_quota, quotas->folder_used, quotas->folder_quota}};
    const level* exceeded = nullptr;
    for (const level& candidate : levels) {
        if (exceeds(candidate.used, size, candidate.limit)) {
            exceeded = &candidate;
            break;
        }
    }
    if (exceeded == nullptr)
        return nullptr;
    unsigned int id = 0;
    {
        // Locked just for the id, because the folder lookup further down is another platform call.
        std::lock_guard<std::mutex> lock(errors_mutex);
        id = take_id();
    }
    // The amount recorded as used is the one before this file, without its size.
    auto fresh =
        std::make_unique<storage_error>(id, exceeded->type, path, exceeded->used, *exceeded->limit, task_id);
    // The other two kinds concern no single folder, so their folder_id stays 0 and their
    // folder_name empty.
    if (exceeded->type != remote_storage_error_type::folder_quota)
        return fresh;
    // The quota may sit on another folder than the one receiving the file; the record then takes
    // that folder's id, and its name if the lookup returns a tree. Without one the name stays
    // empty.
    if (quotas->quota_folder_id) {
        fresh->folder_id = static_cast<long long>(*quotas->quota_folder_id);
        const std::pair<FolderInfoCustom*, ApiResponse> folder =
            api.get_folder_infos(fresh->folder_id, 0, apifunctions::Minimal);
        const std::unique_ptr<FolderInfoCustom> tree(folder.first);
        if (tree)
            fresh->folder_name = tree->name;
    } else {
        fresh->folder_id = folder_id;
        fresh->folder_name = last_name(fresh->folder_path);
    }
    return fresh;
}

// Folds the records that fresh makes redundant into it, then swaps them for it. Only records of
// the same kind are merged, and they are dropped after the loop, once their files have been
// copied.
void error_manager::absorb_storage_records(std::unique_ptr<insufficient_remote_storage_error> fresh)
{
    std::lock_guard<std::mutex> lock(errors_mutex);
    std::list<error_base*> superseded;
    for (error_base* base : records_of(error_type::insufficient_remote_storage)) {
        auto* record = static_cast<storage_error*>(base);
        if (record->storage_error_type != fresh->storage_error_type)
            continue;
        if (record->storage_error_type != remote_storage_error_type::folder_quota) {
            append_paths(*fresh, *record);
            superseded.push_back(record);
            break;
        }
        // Same folder on the platform: the higher of the two local paths is kept.
        if (record->folder_id == fresh->folder_id) {
            append_paths(*fresh, *record);
            superseded.push_back(record);
            if (genericfilesystem::is_sub_path(record->folder_path, fresh->folder_path, false))
                fresh->folder_path = record->folder_path;
            break;
        }
        // The new folder encloses the recorded one. The search goes on, since a record for /a may
        // replace both /a/b and /a/c.
        if (genericfilesystem::is_sub_path(fresh->folder_path, record->folder_path, true)) {
            append_paths(*fresh, *record);
            superseded.push_back(record);
            continue;
        }
        // The recorded folder encloses the new one, so its identity and figures win, and fresh
        // brings just its files and a new id.
        if (genericfilesystem::is_sub_path(record->folder_path, fresh->folder_path, false)) {
            append_paths(*fresh, *record);
            superseded.push_back(record);
            fresh->folder_path = record->folder_path;
            fresh->folder_id = record->folder_id;
            fresh->folder_name = record->folder_name;
            fresh->used = record->used;
            fresh->quota = record->quota;
            break;
        }
    }
    std::list<unsigned int> ids;
    drop_records(superseded, ids);
    notify_deleted(ids);
    storage_error* added = fresh.get();
    errors.push_back(std::move(fresh));
    post_storage_added(*added);
}

void error_manager::post_storage_added(const insufficient_remote_storage_error& record)
{
    auto message = std::make_unique<genericcontainer<std::string>>();
    message->set(containerkeys::ERROR_NOTIF_OBJ, record.storage_error_type);
    message->set(containerkeys::ERROR_NOTIF_OBJ2,
                 record.storage_error_type == remote_storage_error_type::folder_quota
                     ? folder_link(record.folder_id)
                     : std::string());
    message->set(containerkeys::ERROR_NOTIF_OBJ3, record.folder_name);
    message->set(containerkeys::ERROR_NOTIF_OBJ4, record.used);
    message->set(containerkeys::ERROR_NOTIF_OBJ5, record.quota);
    post_added(error_type::insufficient_remote_storage, record.get_id(), message.release(), true, false);
}

// Queues each waiting file again as a local addition under its own task. The record is neither
// changed nor removed here; with no queue installed nothing is queued and the answer is still
// true.
bool error_manager::retry_insufficient_remote_storage_error(insufficient_remote_storage_error* error)
{
    const auto queue = error_event_queue_slot().get();
    for (const auto& task : error->paths_by_task) {
        for (const std::string& path : task.second) {
            if (queue)
                queue->add_local_add_event(task.first, path);
        }
    }
    return true;
}
