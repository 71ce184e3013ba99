/*
 * Runs the shared steps of an upload and turns their result into an outcome value. The path passes
 * the duplicate check, then goes to the platform in blocks; the node that comes back is filed in
 * the trees and its path marked Ok. An earlier failure returns before this code touches trees or
 * state. A quota refusal is reported by a separate call, left to the caller.
 */
#include "engine/workers/upload_steps.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/apifunctions.h"
#include "api/cache_platform_client.h"
#include "engine/workers/worker_seams.h"
#include "model/FileInfoCustom.h"
#include "model/folders_manager.h"
#include "model/own_creations.h"
#include "model/state_manager.h"

#include <memory>

namespace upload_steps {

outcome by_blocks(const apifunctions& api, int task, const std::string& path, long long parent,
                  bool check_version, ApiResponse* failure)
{
    try {
        if (folders_manager::get_instance()->check_normalization_duplicate(task, path))
            return outcome::duplicate;
    } catch (const tolvaneexception&) {
        return outcome::check_failed;
    }
    std::unique_ptr<FileInfoCustom> node(
        api.upload_file_by_blocks(path, parent, task, check_version, failure));
    if (!node)
        return outcome::refused;
    // The lookup must come before add_uploaded_file_to_lists, after which no upload would look
    // new, and node->id must be read before std::move empties node.
    folders_manager* const folders = folders_manager::get_instance();
    // A file new to the trees was created by this upload: the platform's
    // report of its creation is the echo of it.
    if (!folders->file_exists(task, node->id, false))
        own_creations::get_instance()->record(own_creations::file, node->id);
    folders->add_uploaded_file_to_lists(task, path, std::move(node), cache_platform_client(api));
    state_manager::get_instance()->set_state(task, path, FileStatus::Ok, true);
    return outcome::uploaded;
}

void report_quota(worker_services& services, const std::string& path, long long parent, int task)
{
    bool unreadable = false;
    const std::uint64_t size = genericfilesystem::get_file_size(path, &unreadable);
    // An unreadable file is still reported, with size 0.
    services.insufficient_remote_storage(path, parent, unreadable ? 0 : size, task);
}

} // namespace upload_steps
