/*
 * Registers and removes the records of the sync tasks, each owning a local and a remote tree with
 * an index over each. Both operations change the list under mutex_ and, before releasing it, bring
 * bases_ in line, so a task's base directory can be read under bases_mutex_ alone. bases_mutex_ is
 * taken inside mutex_, and that order must be kept. Lookups by task walk the list and return the
 * first match.
 */
#include "model/folders_manager.h"

#include "MiscClasses/protection_scope.h"
#include "MiscClasses/singletoncreation.h"
#include "model/SyncType.h"

std::atomic<folders_manager*> folders_manager::me{nullptr};

folders_manager::folder_data::folder_data(int task, std::string base, std::unique_ptr<FolderInfoCustom> local,
                                          std::unique_ptr<FolderInfoCustom> remote)
    : task_id(task), base_directory(std::move(base)), local_root_(std::move(local)),
      remote_root_(std::move(remote))
{
    // Reads the members, not the parameters, which are null once moved from.
    local_index_.reset(local_root_.get());
    remote_index_.reset(remote_root_.get());
}

void folders_manager::folder_data::replace_tree(bool local, std::unique_ptr<FolderInfoCustom> root)
{
    // The index lets go of the old nodes before they are freed.
    index(local).reset(root.get());
    (local ? local_root_ : remote_root_) = std::move(root);
}

FolderInfoCustom* folders_manager::folder_data::find_folder(long long id, bool local)
{
    return index(local).folder(id);
}

FileInfoCustom* folders_manager::folder_data::find_file(long long id, bool local)
{
    return index(local).file(id);
}

folders_manager* folders_manager::get_instance()
{
    return singletoncreation::get_or_create(me, [] { return new folders_manager(); });
}

void folders_manager::dispose()
{
    singletoncreation::dispose(me);
}

folders_manager::~folders_manager() = default;

void folders_manager::add_manager(int task, const std::string& base_directory,
                                  std::unique_ptr<FolderInfoCustom> local_root,
                                  std::unique_ptr<FolderInfoCustom> remote_root)
{
    protection_scope::add_task_folder(task, base_directory);
    scoped_owned_lock lock(mutex_);
    // Counted so that a mirrored folder remembered from before is not taken as still current.
    note_folder_change();
    managers_.push_back(
        std::make_unique<folder_data>(task, base_directory, std::move(local_root), std::move(remote_root)));
    // Must follow the push_back, because it looks the new record up in managers_.
    note_base_directory(task);
}

void folders_manager::note_base_directory(int task)
{
    // Needs mutex_ held by the caller, since it walks managers_; bases_mutex_ covers only the map.
    const folder_data* data = get_manager(task);
    std::unique_lock<std::shared_mutex> lock(bases_mutex_);
    if (data == nullptr)
        bases_.erase(task);
    else
        bases_[task] = data->base_directory;
}

void folders_manager::remove_manager(int task)
{
    protection_scope::remove_task_folder(task);
    std::unique_ptr<folder_data> removed;
    {
        scoped_owned_lock lock(mutex_);
        note_folder_change();
        for (auto it = managers_.begin(); it != managers_.end(); ++it) {
            if ((*it)->task_id == task) {
                removed = std::move(*it);
                managers_.erase(it);
                break;
            }
        }
        // Runs after the erase, so the lookup finds no record and drops the entry. If another
        // record of the same task were still listed, its base would be stored instead.
        note_base_directory(task);
    }
    // The trees are freed outside the mutex: nothing else can reach them now.
}

folders_manager::folder_data* folders_manager::get_manager(int task)
{
    for (const auto& data : managers_)
        if (data->task_id == task)
            return data.get();
    return nullptr;
}

void folders_manager::inherit_sync_type(const FolderInfoCustom& parent, FolderInfoCustom& node)
{
    // Full is tested first and wins when both flags are set. Under a Partial parent the node
    // becomes PlaceHolder, not Partial; with neither flag it keeps its own type.
    if (areFlagsSet(parent.sync_type, FolderInfoCustom::Full))
        node.sync_type = FolderInfoCustom::Full;
    else if (areFlagsSet(parent.sync_type, FolderInfoCustom::Partial))
        node.sync_type = FolderInfoCustom::PlaceHolder;
}
