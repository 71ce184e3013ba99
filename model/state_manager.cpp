/*
 * Keeps one tree of badge states per task under tree_mutex_ and queues changed nodes for the
 * database through db_add_state and db_delete_state. A path is first split by locate into
 * components below the task's directory, then followed node by node. A changed state climbs back
 * towards the root through unwind_parents, which works out each folder from its children. A task
 * has to be registered first, since paths of an unknown task are ignored. The pv_ methods that
 * change the tree expect the caller to hold the mutex, which is not recursive.
 */
#include "model/state_manager.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/miscmethods.h"
#include "model/FolderInfoCustom.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Returns the pointer by reference, so that get_instance can fill it and dispose can clear it.
state_manager*& instance_slot()
{
    static state_manager* instance = nullptr;
    return instance;
}

// NFC, with one trailing "/" removed. A doubled "/" is kept: the walk stops
// at the empty component it gives.
std::string normalized(std::string const& path)
{
    std::string out = genericfilesystem::make_preferred_path(path);
    if (!out.empty() && out.back() == '/')
        out.pop_back();
    return out;
}

// Fixed precedence among the states a folder may take from children that
// are neither Ok nor Synchronizing: the worst known state wins, and an
// uncomputed child counts only when nothing else does.
int precedence(FileStatus::FileStatus state)
{
    switch (state) {
    case FileStatus::Error:
        return 4;
    case FileStatus::Offline:
        return 3;
    case FileStatus::Online:
        return 2;
    default:
        return 1;
    }
}

} // namespace

state_manager* state_manager::get_instance()
{
    state_manager*& instance = instance_slot();
    if (!instance)
        instance = new state_manager();
    return instance;
}

// Pointers handed out earlier dangle after this; the next get_instance makes a new manager.
void state_manager::dispose()
{
    state_manager*& instance = instance_slot();
    delete instance;
    instance = nullptr;
}

// Takes only directory_mutex_, so it can be called with tree_mutex_ held. An empty string means
// the task is unknown.
std::string state_manager::get_task_directory(int task)
{
    std::lock_guard<std::mutex> lock(directory_mutex_);
    const auto it = directories_.find(task);
    return it == directories_.end() ? std::string() : it->second;
}

// Children in state None do not count. One Synchronizing child decides at once; otherwise one Ok
// child outweighs all the rest, so Ok with Error gives Ok, while Offline with Error gives Error. A
// folder without counted children is Ok.
FileStatus::FileStatus state_manager::folder_state(path_state const& folder)
{
    bool counted = false;
    bool any_ok = false;
    FileStatus::FileStatus other = FileStatus::NotComputed;
    for (const auto& child : folder.children) {
        const FileStatus::FileStatus state = child.second.state;
        if (state == FileStatus::None)
            continue;
        if (state == FileStatus::Synchronizing)
            return FileStatus::Synchronizing;
        if (state == FileStatus::Ok) {
            any_ok = true;
        } else if (!counted || precedence(state) > precedence(other)) {
            // The first counted child is taken whatever its rank; otherwise a state of rank 1
            // could never replace the initial NotComputed.
            other = state;
        }
        counted = true;
    }
    if (any_ok || !counted)
        return FileStatus::Ok;
    return other;
}

// With the directory /a/b, the path /a/b/c/d gives the components c and d. The directory itself is
// accepted too, and callers recognise it by an empty component list.
bool state_manager::locate(int task, std::string const& path, located& out)
{
    out.path = normalized(path);
    out.directory = get_task_directory(task);
    if (out.directory.empty())
        return false;
    std::string relative;
    if (out.path != out.directory) {
        // The slash belongs to the test: without it /a/bc would pass as lying inside /a/b.
        if (!miscmethods::starts_with(out.path, out.directory + "/"))
            return false;
        relative = out.path.substr(out.directory.size() + 1);
    }
    out.components.clear();
    miscmethods::explode(relative, '/', out.components);
    return true;
}

path_state* state_manager::root_of(int task)
{
    const auto it = roots_.find(task);
    return it == roots_.end() ? nullptr : it->second.get();
}

// Creates nothing: a missing or empty component gives null. When asked, it fills above with the
// ancestors and their paths, root first and the node itself left out; on null the chain may be
// partly filled.
path_state* state_manager::find_node(int task, located const& where, chain* above)
{
    path_state* node = root_of(task);
    std::string path = where.directory;
    for (const std::string& component : where.components) {
        if (!node || component.empty())
            return nullptr;
        const auto it = node->children.find(component);
        if (it == node->children.end())
            return nullptr;
        if (above)
            above->emplace_back(node, path);
        path += "/" + component;
        node = &it->second;
    }
    return node;
}

// The notified flag keeps a node that is passed again, such as a parent on every unwind, from
// being announced each time.
void state_manager::announce(path_state& node, std::string const& path, bool notify)
{
    if (!notify || node.notified)
        return;
    refresher_->notify_os_of_changes(path);
    node.notified = true;
}

// matches? announce : apply. True when applied.
bool state_manager::step(path_state& node, std::string const& path, wanted const& want, bool notify)
{
    // A node not yet queued never matches, so asking for the values it already has still queues it
    // once. A part that is not wanted is not compared.
    const bool matches = node.is_saved && (!want.has_state || node.state == want.state) &&
                         (!want.has_lock || node.lock_state == want.lock);
    if (matches) {
        announce(node, path, notify);
        return false;
    }
    if (want.has_state)
        node.state = want.state;
    if (want.has_lock)
        node.lock_state = want.lock;
    node.is_saved = true;
    db_add_state(path, node.state, node.lock_state, notify);
    return true;
}

// Creates the nodes missing on the way. Synchronizing is written from the root down to the target;
// any other state is set on the target alone and its parents are then worked out again from the
// bottom up.
void state_manager::pv_set_state(int task, std::string const& path, wanted const& want, bool notify)
{
    if (!want.has_state && !want.has_lock)
        return;
    located where;
    if (!locate(task, path, where))
        return;
    path_state* node = root_of(task);
    if (!node)
        return;
    if (where.components.empty()) {
        // A change overwrites the flag instead of only raising it, so after a silent change a
        // later call with notify can still announce the root.
        if (step(*node, where.path, want, notify))
            node->notified = notify;
        return;
    }
    std::string node_path = where.directory;
    // A folder with a synchronizing child is synchronizing itself, so the ancestors can be set
    // without looking at their other children. The request is passed on whole: a lock type in it
    // reaches them too.
    if (want.has_state && want.state == FileStatus::Synchronizing) {
        step(*node, node_path, want, notify);
        for (const std::string& component : where.components) {
            if (component.empty())
                return;
            node = &node->children[component];
            node_path += "/" + component;
            step(*node, node_path, want, notify);
        }
        return;
    }
    chain above;
    for (std::size_t i = 0; i < where.components.size(); ++i) {
        const std::string& component = where.components[i];
        if (component.empty())
            return;
        // An unordered_map does not move its elements when it grows, so the pointers collected
        // here stay valid while children are added below.
        above.emplace_back(node, node_path);
        node = &node->children[component];
        node_path += "/" + component;
    }
    // Folder states depend on child states alone, so a change of only the lock type does not
    // climb, nor does a request the node already met.
    if (step(*node, where.path, want, notify) && want.has_state)
        unwind_parents(above, false, notify);
}

// Takes the chain from its end, deepest folder first, so each folder is worked out from children
// already settled. Once a folder keeps its state, those above need no calculation; the walk still
// goes on to queue or announce them, unless stop_when_unchanged ends it there.
void state_manager::unwind_parents(chain& nodes, bool stop_when_unchanged, bool notify)
{
    bool changed = true;
    while (!nodes.empty()) {
        path_state& node = *nodes.back().first;
        // Node pointer and path are taken out first, as pop_back destroys the pair; the node
        // itself lives in the tree.
        const std::string path = std::move(nodes.back().second);
        nodes.pop_back();
        if (changed) {
            const FileStatus::FileStatus folder = folder_state(node);
            // Ok children do not lift a folder out of Offline. An Offline folder whose only child
            // turns to Error does become Error.
            if (node.state == folder || (folder == FileStatus::Ok && node.state == FileStatus::Offline)) {
                changed = false;
            } else {
                node.state = folder;
                // Makes the block below queue the new state; a folder just created on the way
                // down, never queued before, goes the same way.
                node.is_saved = false;
            }
        }
        if (!node.is_saved) {
            node.is_saved = true;
            db_add_state(path, node.state, node.lock_state, notify);
        } else {
            announce(node, path, notify);
        }
        if (stop_when_unchanged && !changed)
            return;
    }
}

// Children come first, so a folder's removal is queued after those of its contents. The nodes stay
// in the tree; the caller erases them.
void state_manager::queue_removals(path_state const& node, std::string const& path, bool notify)
{
    for (const auto& child : node.children)
        queue_removals(child.second, path + "/" + child.first, notify);
    db_delete_state(path, notify);
}

void state_manager::pv_remove_state(int task, std::string const& path, bool notify)
{
    located where;
    // The task's own root is not removed this way; unregister_task drops it.
    if (!locate(task, path, where) || where.components.empty())
        return;
    chain above;
    path_state* target = find_node(task, where, &above);
    if (!target)
        return;
    // Has to run before the erase, which destroys the target and its subtree. The chain is not
    // empty here, since a target below the root has at least the root above it.
    queue_removals(*target, where.path, notify);
    above.back().first->children.erase(where.components.back());
    unwind_parents(above, true, notify);
}

// Each node goes through a full pv_set_state, a folder before its children, so the children have
// the last word: a folder given as Ok whose only child is given as Error ends as Error. Nodes
// already stored but absent from the given tree stay.
void state_manager::pv_set_states(int task, std::string const& path, path_state const& tree, bool with_state,
                                  bool with_lock, bool notify)
{
    if (!with_state && !with_lock)
        return;
    pv_set_state(task, path, wanted{with_state, tree.state, with_lock, tree.lock_state}, notify);
    const std::string base = normalized(path);
    for (const auto& child : tree.children)
        pv_set_states(task, base + "/" + child.first, child.second, with_state, with_lock, notify);
}

// Takes the mutex itself, unlike the other pv_ methods. A NotComputed state is compared as it
// stands; getState is what works it out.
bool state_manager::pv_has_state(int task, std::string const& path, FileStatus::FileStatus state,
                                 bool with_lock, LockType::LockType lock)
{
    std::lock_guard<std::mutex> guard(tree_mutex_);
    located where;
    if (!locate(task, path, where))
        return false;
    const path_state* node = find_node(task, where, nullptr);
    return node && node->state == state && (!with_lock || node->lock_state == lock);
}

void state_manager::set_state(int task, std::string const& path, FileStatus::FileStatus state, bool notify)
{
    std::lock_guard<std::mutex> guard(tree_mutex_);
    // NoLock only fills the field: with has_lock false the node keeps its lock type.
    pv_set_state(task, path, wanted{true, state, false, LockType::NoLock}, notify);
}

void state_manager::set_state(int task, std::string const& path, FileStatus::FileStatus state,
                              LockType::LockType lock, bool notify)
{
    std::lock_guard<std::mutex> guard(tree_mutex_);
    pv_set_state(task, path, wanted{true, state, true, lock}, notify);
}

void state_manager::set_lock_type(int task, std::string const& path, LockType::LockType lock, bool notify)
{
    std::lock_guard<std::mutex> guard(tree_mutex_);
    // An unknown path gets a node whose state stays None, which folder_state does not count.
    pv_set_state(task, path, wanted{false, FileStatus::None, true, lock}, notify);
}

void state_manager::remove_state(int task, std::string const& path, bool notify)
{
    std::lock_guard<std::mutex> guard(tree_mutex_);
    pv_remove_state(task, path, notify);
}

void state_manager::move_states(int task, std::string const& from, std::string const& to, bool notify)
{
    std::lock_guard<std::mutex> guard(tree_mutex_);
    located source;
    located destination;
    if (!locate(task, from, source) || !locate(task, to, destination))
        return;
    if (source.path == destination.path || source.components.empty())
        return;
    // Without this return, find_node would give null for such a source and the code below would
    // still remove the destination.
    for (const std::string& component : source.components)
        if (component.empty())
            return;
    chain above;
    path_state* target = find_node(task, source, &above);
    std::unique_ptr<path_state> moved;
    if (target) {
        // The copy is needed because the erase below destroys the subtree, and it has to exist
        // before the destination is cleared.
        moved = std::make_unique<path_state>(*target);
        queue_removals(*target, source.path, notify);
        above.back().first->children.erase(source.components.back());
        unwind_parents(above, true, notify);
    }
    // With a copy in hand the removal is silent, since setting the states next does the notifying.
    // An unknown source only clears the destination.
    pv_remove_state(task, destination.path, moved ? false : notify);
    if (moved)
        pv_set_states(task, destination.path, *moved, true, true, true);
}

void state_manager::set_states(int task, std::string const& path, path_state const& tree, bool with_state,
                               bool with_lock, bool notify)
{
    std::lock_guard<std::mutex> guard(tree_mutex_);
    pv_set_states(task, path, tree, with_state, with_lock, notify);
}

void state_manager::set_states(int task, pathstatemap const& states, bool notify)
{
    // No lock is taken here, as set_state locks for each entry; other threads can therefore get in
    // between two entries. Only the state of each pair is applied.
    for (const auto& entry : states)
        set_state(task, entry.first, entry.second.get<0>(), notify);
}

void state_manager::recalculate_folder_state(int task, std::string const& path, bool notify)
{
    std::lock_guard<std::mutex> guard(tree_mutex_);
    located where;
    if (!locate(task, path, where))
        return;
    chain nodes;
    path_state* folder = find_node(task, where, &nodes);
    if (!folder)
        return;
    // Added at the end of the chain, the folder is the first to be worked out, then its parents. A
    // node without children comes out Ok, unless it is Offline.
    nodes.emplace_back(folder, where.path);
    unwind_parents(nodes, false, notify);
}

void state_manager::register_task(int task, std::string const& directory)
{
    // The same order as in unregister_task. Elsewhere locate takes directory_mutex_ while
    // tree_mutex_ is held, so taking these two the other way round could deadlock.
    std::lock_guard<std::mutex> tree(tree_mutex_);
    std::lock_guard<std::mutex> directories(directory_mutex_);
    std::lock_guard<std::mutex> writes(write_mutex_);
    directories_[task] = normalized(directory);
    // Registering a task again throws its former tree away and starts with an empty one.
    roots_[task] = std::make_unique<path_state>();
    if (const auto store = path_state_store_slot().get())
        store->add_sync_dir(directory);
}

void state_manager::unregister_task(int task)
{
    std::lock_guard<std::mutex> tree(tree_mutex_);
    std::lock_guard<std::mutex> directories(directory_mutex_);
    std::lock_guard<std::mutex> writes(write_mutex_);
    // Read directly, because get_task_directory would lock directory_mutex_ a second time.
    const auto it = directories_.find(task);
    if (it != directories_.end()) {
        if (const auto store = path_state_store_slot().get())
            store->delete_sync_dir(it->second);
        // From here on locate fails for the task, so late calls for it change nothing.
        directories_.erase(it);
    }
    roots_.erase(task);
}

// A node already queued is skipped but its children are still visited, as they may not be. Nothing
// is announced.
void state_manager::queue_unsaved(path_state& node, std::string const& path)
{
    if (!node.is_saved) {
        node.is_saved = true;
        db_add_state(path, node.state, node.lock_state, false);
    }
    for (auto& child : node.children)
        queue_unsaved(child.second, path + "/" + child.first);
}

void state_manager::set_all_states_for_basedirectory(int task, path_state* tree)
{
    // Takes ownership before anything can return, so the tree is also freed when the task is
    // unknown.
    std::unique_ptr<path_state> owned(tree);
    std::lock_guard<std::mutex> guard(tree_mutex_);
    const std::string directory = get_task_directory(task);
    if (!owned || directory.empty())
        return;
    // The reference outlives the move below, which hands over the pointer and leaves the node
    // where it is.
    path_state& root = *owned;
    roots_[task] = std::move(owned);
    queue_unsaved(root, directory);
}

bool state_manager::getState(int task, std::string const& path, FileStatus::FileStatus& state,
                             LockType::LockType& lock)
{
    std::lock_guard<std::mutex> guard(tree_mutex_);
    located where;
    if (!locate(task, path, where))
        return false;
    path_state* node = find_node(task, where, nullptr);
    if (!node)
        return false;
    // A NotComputed state is worked out on the first request and kept in the node, so later calls
    // return it directly. The task's root is left out and returned as stored.
    if (!where.components.empty() && node->state == FileStatus::NotComputed) {
        const QString cleaned =
            QDir::cleanPath(QString::fromStdString(path)).normalized(QString::NormalizationForm_C);
        const QFileInfo info(cleaned);
        if (info.exists() && info.isFile()) {
            const auto store = path_state_store_slot().get();
            // Without an installed store a file counts as not cached and gets Error.
            node->state =
                store && store->local_file_cached(cleaned, task) ? FileStatus::Ok : FileStatus::Error;
        } else {
            // A path that no longer exists on the disk comes here as well, not only folders.
            node->state = FolderInfoCustom::getFileStatus(task, cleaned);
        }
    }
    state = node->state;
    lock = node->lock_state;
    return true;
}

bool state_manager::has_state(int task, std::string const& path, FileStatus::FileStatus state)
{
    return pv_has_state(task, path, state, false, LockType::NoLock);
}

bool state_manager::has_state(int task, std::string const& path, FileStatus::FileStatus state,
                              LockType::LockType lock)
{
    return pv_has_state(task, path, state, true, lock);
}
