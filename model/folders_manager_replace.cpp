/*
 * Replaces a branch, or the whole content, of a task's local and remote caches with new subtrees.
 * replace_caches takes the lock and passes both subtrees to preplace_caches, which takes them
 * over: each one ends up attached to a cache or freed. A change has to reach three places
 * together: the node lists, the index and the stored rows. The helpers reach and graft keep them
 * in step for a branch, while the root case clears and rewrites the task's rows.
 */
#include "model/folders_manager.h"

#include "MiscClasses/conversions.h"
#include "model/cache_support.h"
#include "model/foldersmanip.h"
#include "model/pathstatemethods.h"
#include "model/state_manager.h"

#include <memory>
#include <vector>

namespace {

// Takes a subtree out of the tree it hangs in; the caller owns it then.
std::unique_ptr<FolderInfoCustom> detach(FolderInfoCustom* node)
{
    if (node == nullptr)
        return nullptr;
    // Only the node leaves its parent's list; its former ancestors stay with their owner.
    if (node->parent != nullptr)
        foldersmanip::remove_folder_from_parent_folder(node->parent, node, false);
    node->parent = nullptr;
    return std::unique_ptr<FolderInfoCustom>(node);
}

// A childless root with the old id and name, for a cache that gets no new tree. Without an old
// root, the node keeps its default values.
std::unique_ptr<FolderInfoCustom> empty_like(const FolderInfoCustom* old)
{
    auto node = std::make_unique<FolderInfoCustom>();
    if (old != nullptr) {
        node->id = old->id;
        node->name = old->name;
    }
    return node;
}

// The remote cache matches names exactly; the local one after putting its
// stored name in NFC.
FolderInfoCustom* child_named(FolderInfoCustom* folder, const std::string& name, bool local)
{
    for (FolderInfoCustom* child : folder->folders)
        if ((local ? conversions::utf8_to_utf8formc(child->name) : child->name) == name)
            return child;
    return nullptr;
}

void append(FolderInfoCustom* parent, FolderInfoCustom* child)
{
    parent->folders.push_back(child);
    child->parent = parent;
    // parent_id is copied from the parent, so the parent's id must be set before a child is
    // appended.
    child->parent_id = parent->id;
}

// Walks the ancestors' names down from the cache's root, creating the
// missing folders. Each gets its row: the branch's rows need their parent's.
FolderInfoCustom* reach(folders_manager::folder_data* data, bool local,
                        const std::vector<const FolderInfoCustom*>& ancestors)
{
    FolderInfoCustom* current = data->root(local);
    for (const FolderInfoCustom* ancestor : ancestors) {
        FolderInfoCustom* next = child_named(current, ancestor->name, local);
        if (next == nullptr) {
            next = new FolderInfoCustom();
            next->id = ancestor->id;
            next->name = ancestor->name;
            // Attached before it is indexed and stored, so that both see the node with its parent
            // and parent_id. Only the id and name come from the ancestor, not its other children.
            append(current, next);
            data->index(local).add_subtree(next);
            cache_support::store()->add_folder(next, data->task_id, local, false);
        }
        current = next;
    }
    return current;
}

// Attaches the subtree under parent in place of a sub-folder named name,
// rows included.
void graft(folders_manager::folder_data* data, bool local, FolderInfoCustom* parent, const std::string& name,
           std::unique_ptr<FolderInfoCustom> subtree)
{
    auto store = cache_support::store();
    if (FolderInfoCustom* old = child_named(parent, name, local)) {
        // The row and the index entries go first, because they need the old node, which the last
        // of these calls frees.
        store->delete_folder(old->id, data->task_id, local);
        data->index(local).remove_subtree(old);
        foldersmanip::remove_folder_from_parent_folder(parent, old, true);
    }
    // From here on the parent's list owns the subtree, as it does its other children.
    FolderInfoCustom* node = subtree.release();
    append(parent, node);
    data->index(local).add_subtree(node);
    store->add_folder(node, data->task_id, local, false);
}

} // namespace

// Three cases: folder 0 only frees the new subtrees, the remote root's id rebuilds the whole task,
// and any other id replaces a single branch. The caller must hold the lock and must not use
// new_local or new_remote afterwards.
void folders_manager::preplace_caches(folder_data* data, long long folder_id, FolderInfoCustom* new_local,
                                      FolderInfoCustom* new_remote)
{
    std::unique_ptr<FolderInfoCustom> local = detach(new_local);
    // The remote subtree's ancestors are read before it leaves its tree.
    std::vector<const FolderInfoCustom*> ancestors;
    if (new_remote != nullptr)
        for (const FolderInfoCustom* up = new_remote->parent; up != nullptr && up->parent != nullptr;
             up = up->parent)
            ancestors.insert(ancestors.begin(), up);
    if (folder_id == 0) {
        // The returned owner is dropped at once, which frees the remote subtree; local is freed on
        // return.
        detach(new_remote);
        return;
    }
    auto store = cache_support::store();

    if (data->remote_root() != nullptr && folder_id == data->remote_root()->id) {
        std::unique_ptr<FolderInfoCustom> remote = detach(new_remote);
        store->delete_caches_of_task(data->task_id);
        if (!local)
            local = empty_like(data->local_root());
        if (!remote)
            remote = empty_like(data->remote_root());
        data->replace_tree(true, std::move(local));
        data->replace_tree(false, std::move(remote));
        // The rows are written from the roots now in place, after the task's old rows were deleted
        // above.
        store->add_folder(data->local_root(), data->task_id, true, false);
        store->add_folder(data->remote_root(), data->task_id, false, false);
        path_state states;
        // States are built from the local tree alone, with Ok as the status passed for it.
        pathstatemethods::generate_states(data->local_root(), FileStatus::Ok, states);
        state_manager::get_instance()->set_states(data->task_id, data->base_directory, states, true, false,
                                                  false);
        return;
    }

    premove_folder_from_remote_list(data, folder_id);
    // The branch is being replaced, not deleted by the user, so its files stay on disk.
    premove_folder_from_local_list(data, folder_id, delete_option::keep_on_disk);
    if (new_remote == nullptr)
        return; // the local subtree alone is dropped
    // The parents are looked up after the removals, so they cannot point into the branch just
    // dropped. The ancestors are created in both caches, even when there is no new local subtree.
    FolderInfoCustom* remote_parent = reach(data, false, ancestors);
    FolderInfoCustom* local_parent = reach(data, true, ancestors);
    // Both grafts use the remote name, so the branch has the same place in the two caches.
    const std::string name = new_remote->name;
    graft(data, false, remote_parent, name, detach(new_remote));
    if (local)
        graft(data, true, local_parent, name, std::move(local));
}

void folders_manager::replace_caches(int task, long long folder_id, FolderInfoCustom* new_local,
                                     FolderInfoCustom* new_remote)
{
    scoped_owned_lock lock(mutex_);
    note_folder_change();
    folder_data* data = get_manager(task);
    if (data == nullptr) {
        // Without a task nothing can take the subtrees over, so they are freed here.
        detach(new_local);
        detach(new_remote);
        return;
    }
    preplace_caches(data, folder_id, new_local, new_remote);
}
