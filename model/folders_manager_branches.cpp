#include "model/folders_manager.h"
#include "model/local_listing.h"

#include "MiscClasses/appfilesystem.h"
#include "model/branch_synchronizer.h"
#include "model/brindlecovelocks.h"
#include "model/cache_support.h"
#include "model/foldersmanip.h"
#include "model/lock_methods.h"
#include "model/pathstatemethods.h"
#include "model/rawevents.h"
#include "model/state_manager.h"
#include "model/state_services.h"
#include "model/tree_platform_client.h"

#include <algorithm>
#include <set>

namespace {

// A raw-event list that owns its events until it is handed over.
struct event_list_deleter
{
    void operator()(std::list<raweventbase*>* events) const
    {
        for (raweventbase* event : *events)
            delete event;
        delete events;
    }
};
using owned_events = std::unique_ptr<std::list<raweventbase*>, event_list_deleter>;

owned_events new_events()
{
    return owned_events(new std::list<raweventbase*>());
}

branch_sync_result done(owned_events events)
{
    return branch_sync_result{0, events.release()};
}

branch_sync_result failed(int status)
{
    return branch_sync_result{status, nullptr};
}

struct branch_selection
{
    bool failed = false;
    // A chosen folder is missing from the listing and the platform forbids
    // checking where it lies: the whole task is synchronised first.
    bool access_denied = false;
    std::vector<long long> ids; // ascending
};

// The task's root alone when chosen; otherwise every chosen folder that
// lies inside no other chosen one. A folder missing from the listing is
// kept only when the platform forbids the check.
branch_selection select_branches(std::vector<long long> ids, FolderInfoCustom* remote,
                                 tree_platform_client& api)
{
    branch_selection out;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const long long root_id = remote->id;
    if (std::binary_search(ids.begin(), ids.end(), root_id)) {
        out.ids.push_back(root_id);
        return out;
    }
    std::set<long long> marked;
    for (const long long id : ids) {
        if (marked.count(id) != 0)
            continue;
        if (FolderInfoCustom* found = foldersmanip::get_folder_by_id(remote, id, true)) {
            for (const long long other : ids)
                if (other != id && marked.count(other) == 0 &&
                    foldersmanip::get_folder_by_id(found, other, true) != nullptr)
                    marked.insert(other);
            continue;
        }
        const int answer = api.is_child_of(root_id, id);
        if (answer == 11) {
            out.failed = true;
            return out;
        }
        if (answer == 2)
            out.access_denied = true;
        else
            marked.insert(id);
    }
    for (const long long id : ids)
        if (marked.count(id) == 0)
            out.ids.push_back(id);
    return out;
}

struct pair_setting
{
    int task;
    syncmode::syncmode mode;
    brinx::override_mode::override_mode override;
    bool flag;
    const std::string& user_id;
};

// Synchronises the pair below path, leaves in both trees only what needs no
// more transfer, and rebuilds the path states and locks below path.
void synchronise_pair(branch_synchronizer& synchronizer, const pair_setting& setting, const std::string& path,
                      FolderInfoCustom* local, FolderInfoCustom* remote, std::list<raweventbase*>* events)
{
    synchronizer.synchronize(setting.mode, setting.override, setting.task, path, setting.flag, local, remote,
                             events);
    synchronizer.remove_elements_existing_in_events(path, local, remote, *events);
    state_manager* states = state_manager::get_instance();
    path_state synchronised;
    pathstatemethods::generate_states(local, FileStatus::Ok, synchronised);
    states->set_states(setting.task, path, synchronised, true, false, false);
    const std::unique_ptr<pathstatemap> pending(
        pathstatemethods::generate_states_from_events(events, local, path));
    states->set_states(setting.task, *pending, false);
    brindlecovelocks::get_instance()->unlock_all_files_in_folder(path);
    lock_methods::generate_locks(setting.task, local, remote, setting.mode, path, setting.user_id, true);
}

// The local folder of a branch: base directory and the branch's path below
// the root, without a trailing separator.
std::string branch_path(const std::string& base_directory, const std::string& relative)
{
    std::string path = base_directory + relative;
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    if (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

// Lists the branch's folder from disk (an empty folder named like the
// remote branch when it does not exist, whose creation is then asked with
// a remote folder event), synchronises it and moves its events to the end
// of `events`.
std::unique_ptr<FolderInfoCustom> synchronise_branch(branch_synchronizer& synchronizer,
                                                     const pair_setting& setting, const std::string& path,
                                                     FolderInfoCustom* remote_branch,
                                                     std::list<raweventbase*>& events)
{
    std::unique_ptr<FolderInfoCustom> local(local_listing::get_folder_infos(path));
    if (!local) {
        local = std::make_unique<FolderInfoCustom>();
        local->name = remote_branch->name;
        if (remote_branch->parent != nullptr) {
            auto creation = std::make_unique<rawremoteevent>();
            creation->type = raweventtype::created_remote_folder;
            creation->target_id = remote_branch->id;
            creation->parent_id = remote_branch->parent->id;
            creation->task_id = setting.task;
            creation->event_id = 0;
            events.push_back(creation.release());
        }
    }
    owned_events own = new_events();
    synchronise_pair(synchronizer, setting, path, local.get(), remote_branch, own.get());
    events.splice(events.end(), *own);
    return local;
}

// Takes the folder of that id out of the listing; the listing itself when it
// is its root.
std::unique_ptr<FolderInfoCustom> take_out(std::unique_ptr<FolderInfoCustom>& listing, long long id)
{
    if (!listing)
        return nullptr;
    FolderInfoCustom* node = foldersmanip::get_folder_by_id(listing.get(), id, true);
    if (node == nullptr)
        return nullptr;
    if (node == listing.get())
        return std::move(listing);
    foldersmanip::remove_folder_from_parent_folder(node->parent, node, false);
    return std::unique_ptr<FolderInfoCustom>(node);
}

void refresh_file_manager()
{
    std::unique_ptr<explorer_refresher> refresher = explorer_refresher::make();
    refresher->notify_os_of_changes();
    refresher->dispose();
}

} // namespace

branch_sync_result folders_manager::sync_branches(int task, tree_platform_client& api, bool flag,
                                                  std::vector<long long> folder_ids,
                                                  const std::string& user_id, syncmode::syncmode mode,
                                                  brinx::override_mode::override_mode override)
{
    scoped_owned_lock lock(mutex_);
    note_folder_change();
    folder_data* data = get_manager(task);
    if (data == nullptr || data->remote_root() == nullptr)
        return failed(3);
    if (folder_ids.empty())
        return done(new_events());

    const long long root_id = data->remote_root()->id;
    auto listed = api.get_folder_infos(root_id, -1, 0);
    std::unique_ptr<FolderInfoCustom> remote = std::move(listed.first);
    if (listed.second == 1 || listed.second == 2)
        return failed(listed.second);
    if (listed.second == 11 || !remote)
        return failed(3);

    const branch_selection selection = select_branches(std::move(folder_ids), remote.get(), api);
    if (selection.failed)
        return failed(3);
    if (selection.ids.empty())
        return done(new_events());
    const std::shared_ptr<branch_synchronizer> synchronizer = branch_synchronizer_slot().get();
    if (!synchronizer) {
        cache_support::log("[DBG] taid=" + std::to_string(task) +
                               " Synchronisation des branches impossible : aucune synchronisation complete "
                               "n'est disponible.",
                           LoggingLevel::ERROR);
        return failed(3);
    }

    owned_events events = new_events();
    const pair_setting setting{task, mode, override, flag, user_id};
    std::unique_ptr<FolderInfoCustom> local_listing;
    if (selection.access_denied) {
        local_listing.reset(local_listing::get_folder_infos(data->base_directory));
        if (!local_listing)
            return failed(3);
        synchronise_pair(*synchronizer, setting, data->base_directory, local_listing.get(), remote.get(),
                         events.get());
    }

    for (const long long id : selection.ids) {
        FolderInfoCustom* remote_branch =
            remote ? foldersmanip::get_folder_by_id(remote.get(), id, true) : nullptr;
        std::unique_ptr<FolderInfoCustom> local_branch;
        if (selection.access_denied) {
            // The synchronisation above placed every remote folder in the
            // listing; one that is still missing there (nothing asked to
            // create it on disk) gets no local node.
            if (remote_branch != nullptr)
                local_branch = take_out(local_listing, id);
        } else {
            if (remote_branch == nullptr) {
                cache_support::log(cache_support::text_of("TV2_SYNC_BRANCH_ERROR", std::to_string(task)),
                                   LoggingLevel::ERROR);
                continue;
            }
            const std::string relative = foldersmanip::get_folder_absolute_path(remote_branch, 1);
            const std::string spelled = pcorrect_folder_path_normalization(task, relative);
            const std::string path = branch_path(data->base_directory, spelled.empty() ? relative : spelled);
            local_branch = synchronise_branch(*synchronizer, setting, path, remote_branch, *events);
        }
        if (id == root_id)
            preplace_caches(data, id, local_branch.release(), remote.release());
        else
            preplace_caches(data, id, local_branch.release(), remote_branch);
    }

    refresh_file_manager();
    return done(std::move(events));
}
