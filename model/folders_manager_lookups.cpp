/*
 * Answers lookups on the folder trees of a task: from an id to an absolute path, from a path to an
 * id or a detached copy, and from a hash to the local paths holding it. Path lookups split the
 * path into components below the task's base directory, walk to the folder holding the last
 * component, then look for that name among its files or sub-folders. The trees are shared state
 * read under mutex_, while base directories are also kept in a separate map under bases_mutex_.
 * Helpers prefixed with p or pv take no lock and rely on a caller that holds mutex_.
 */
#include "model/folders_manager.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "model/tree_copy.h"
#include "model/tree_paths.h"

namespace {

// The node a path designates in one tree; both null on a miss. For the base
// directory itself only is_base is set.
struct walk_result
{
    // Set only when the root exists and no component is left, so a caller that sees it may
    // dereference the root it passed in.
    bool is_base = false;
    FolderInfoCustom* parent = nullptr; // folder holding the last component
    std::string last;                   // NFC
};

// For components {"a", "b.txt"} the result is the folder "a" as parent and "b.txt" as last. The
// last name is not looked up here, so a non-null parent does not yet mean the target exists. When
// an intermediate folder is missing, last is still filled, which is why callers test parent and
// not last.
walk_result walk_components(const std::optional<std::vector<std::string>>& components, FolderInfoCustom* root)
{
    walk_result result;
    if (root == nullptr || !components)
        return result;
    // An empty list means the path is the base itself. It must be caught before back() below,
    // which is undefined on an empty vector.
    if (components->empty()) {
        result.is_base = true;
        return result;
    }
    result.parent = tree_paths::parent_of_last(root, *components);
    result.last = components->back();
    return result;
}

walk_result walk(const std::string& base, const std::string& path, FolderInfoCustom* root)
{
    if (root == nullptr)
        return walk_result();
    return walk_components(tree_paths::components_below(base, path), root);
}

// Status 0 stands for a file, with its hash, and status 2 for a folder, whose hash keeps its
// default. The base directory has no parent in the walk result, so it comes out with the default
// status, just like a miss. If a file and a folder share a name, the file wins.
filepathinfosreturnvalue infos_of(const walk_result& found)
{
    filepathinfosreturnvalue result;
    if (found.parent == nullptr)
        return result;
    if (const FileInfoCustom* file = tree_paths::file(found.parent, found.last)) {
        result.status = 0;
        result.hash = file->hash.str();
    } else if (tree_paths::sub_folder(found.parent, found.last) != nullptr) {
        result.status = 2;
    }
    return result;
}

} // namespace

// Searches the local tree only. An unknown task and an unknown id both give an empty string.
std::string folders_manager::get_folder_absolute_path(int task, long long folder_id)
{
    scoped_owned_lock lock(mutex_);
    folder_data* data = get_manager(task);
    if (data == nullptr)
        return std::string();
    const FolderInfoCustom* folder = data->find_folder(folder_id, true);
    return folder == nullptr ? std::string() : tree_paths::absolute_path(data->base_directory, folder);
}

std::string folders_manager::get_file_absolute_path(int task, long long file_id, bool local)
{
    scoped_owned_lock lock(mutex_);
    return pget_file_absolute_path(get_manager(task), file_id, local);
}

// Takes no lock: the file found belongs to the tree, so mutex_ must stay held until its path has
// been built. A null data is accepted, which lets callers pass the result of get_manager straight
// in.
std::string folders_manager::pget_file_absolute_path(folder_data* data, long long file_id, bool local)
{
    if (data == nullptr)
        return std::string();
    const FileInfoCustom* file = data->find_file(file_id, local);
    return file == nullptr ? std::string() : tree_paths::absolute_path(data->base_directory, file);
}

bool folders_manager::folder_exists(int task, long long id, bool local)
{
    scoped_owned_lock lock(mutex_);
    folder_data* data = get_manager(task);
    return data != nullptr && data->find_folder(id, local) != nullptr;
}

// Counts the files directly in the folder, not those in its sub-folders. A result of 0 can mean an
// empty folder as well as an unknown id or task.
std::size_t folders_manager::files_in_folder(int task, long long id, bool local)
{
    scoped_owned_lock lock(mutex_);
    folder_data* data = get_manager(task);
    const FolderInfoCustom* folder = data == nullptr ? nullptr : data->find_folder(id, local);
    return folder == nullptr ? 0 : folder->files.size();
}

bool folders_manager::file_exists(int task, long long id, bool local)
{
    scoped_owned_lock lock(mutex_);
    folder_data* data = get_manager(task);
    return data != nullptr && data->find_file(id, local) != nullptr;
}

long long folders_manager::get_file_parent_folder(int task, long long file_id, bool local)
{
    scoped_owned_lock lock(mutex_);
    folder_data* data = get_manager(task);
    const FileInfoCustom* file = data == nullptr ? nullptr : data->find_file(file_id, local);
    return file == nullptr || file->parent == nullptr ? 0 : file->parent->id;
}

// Gives 0 for a folder that has no parent, the same answer as for an unknown id or task.
long long folders_manager::get_folder_parent_folder(int task, long long folder_id, bool local)
{
    scoped_owned_lock lock(mutex_);
    return pget_folder_parent_folder(task, folder_id, local);
}

// Locks the same mutex_ as the plain getter, but through owned_mutex_locker, so the shared helper
// runs under the lock here too.
long long folders_manager::unsafe_get_folder_parent_folder(int task, long long folder_id, bool local)
{
    owned_mutex_locker lock(mutex_);
    return pget_folder_parent_folder(task, folder_id, local);
}

long long folders_manager::pget_folder_parent_folder(int task, long long folder_id, bool local)
{
    folder_data* data = get_manager(task);
    const FolderInfoCustom* folder = data == nullptr ? nullptr : data->find_folder(folder_id, local);
    return folder == nullptr || folder->parent == nullptr ? 0 : folder->parent->id;
}

long long folders_manager::get_path_id(int task, const std::string& path, bool files, bool folders,
                                       bool remote)
{
    scoped_owned_lock lock(mutex_);
    return pget_path_id(task, path, files, folders, remote);
}

long long folders_manager::unsafe_get_path_id(int task, const std::string& path, bool files, bool folders,
                                              bool remote)
{
    owned_mutex_locker lock(mutex_);
    return pget_path_id(task, path, files, folders, remote);
}

// Resolves a path to an id, with 0 for no match. When both kinds are allowed, a folder is
// preferred to a file of the same name, the reverse of the order in infos_of.
long long folders_manager::pget_path_id(int task, const std::string& path, bool files, bool folders,
                                        bool remote)
{
    if (!files && !folders)
        return 0;
    folder_data* data = get_manager(task);
    if (data == nullptr)
        return 0;
    // The trees are chosen by a "local" flag, hence the negation of remote.
    FolderInfoCustom* root = data->root(!remote);
    const walk_result found = walk(data->base_directory, path, root);
    // The base directory answers with the root's id even if only files were asked for, because
    // this test comes before the folders and files flags are looked at.
    if (found.is_base)
        return root->id;
    if (found.parent == nullptr)
        return 0;
    if (folders)
        if (const FolderInfoCustom* folder = tree_paths::sub_folder(found.parent, found.last))
            return folder->id;
    if (files)
        if (const FileInfoCustom* file = tree_paths::file(found.parent, found.last))
            return file->id;
    return 0;
}

std::unique_ptr<FileInfoCustom> folders_manager::get_file_info(int task, const std::string& path, bool remote)
{
    scoped_owned_lock lock(mutex_);
    folder_data* data = get_manager(task);
    if (data == nullptr)
        return nullptr;
    const walk_result found = walk(data->base_directory, path, data->root(!remote));
    const FileInfoCustom* file =
        found.parent == nullptr ? nullptr : tree_paths::file(found.parent, found.last);
    if (file == nullptr)
        return nullptr;
    // The caller owns the copy and uses it after mutex_ is released. The copied parent pointer
    // would still lead into the live tree, so it is cleared next.
    auto copy = std::make_unique<FileInfoCustom>(*file);
    copy->parent = nullptr; // the copy belongs to no tree; parent_id stays
    // The id of the linked parent is preferred; the stored parent_id serves only when the file has
    // no parent pointer.
    copy->parent_id = file->parent != nullptr ? file->parent->id : file->parent_id;
    return copy;
}

std::unique_ptr<FolderInfoCustom> folders_manager::get_folder_info(int task, const std::string& path,
                                                                   bool remote)
{
    scoped_owned_lock lock(mutex_);
    folder_data* data = get_manager(task);
    if (data == nullptr)
        return nullptr;
    FolderInfoCustom* root = data->root(!remote);
    const walk_result found = walk(data->base_directory, path, root);
    const FolderInfoCustom* folder =
        found.is_base
            ? root
            : (found.parent == nullptr ? nullptr : tree_paths::sub_folder(found.parent, found.last));
    // The copy is made while mutex_ is still held, so the tree cannot change under it through code
    // that takes the same lock. The base directory yields a copy of the whole tree.
    return folder == nullptr ? nullptr : copy_tree(*folder);
}

filepathinfosreturnvalue folders_manager::get_file_path_infos(int task, const std::string& path, bool remote)
{
    // The trees are walked along the path's text: a path they do not hold
    // (a file downloaded for the first time) is a miss whatever the disk
    // holds. A hit stands only once the disk shows no link on the way out of
    // the base, looked at after the trees' lock is released.
    std::string base = get_base_directory(task);
    // Splitting the path needs no tree, so it is done before mutex_ is taken.
    const auto components = tree_paths::lexical_components_below(base, path);
    filepathinfosreturnvalue found;
    {
        scoped_owned_lock lock(mutex_);
        folder_data* data = get_manager(task);
        if (data == nullptr)
            return found;
        // The components were cut with a base read before the lock. If the task went from "/a" to
        // "/b" in between, they no longer describe a place in this tree, so the path is split
        // again against the current base.
        if (data->base_directory == base) {
            found = infos_of(walk_components(components, data->root(!remote)));
        } else { // the task moved meanwhile
            // The disk check after the lock uses this variable, so it must name the same base the
            // tree was searched with.
            base = data->base_directory;
            found = pget_file_path_infos(base, path, data->root(!remote), remote);
        }
    }
    // A default-constructed result stands for a miss. Its status must therefore differ from the 0
    // and 2 set by infos_of, or the test below would take hits for misses.
    const filepathinfosreturnvalue miss;
    // A miss returns at once without touching the disk; only a hit pays for the check.
    if (found.status == miss.status || genericfilesystem::is_sub_path(base, path, true))
        return found;
    return miss;
}

filepathinfosreturnvalue folders_manager::pget_file_path_infos(const std::string& base_directory,
                                                               const std::string& path,
                                                               FolderInfoCustom* root,
                                                               bool /*remote: both trees compare in NFC*/)
{
    return infos_of(walk_components(tree_paths::lexical_components_below(base_directory, path), root));
}

// Reads only the map under bases_mutex_, so it does not wait for a long operation on the trees. An
// unknown task gives an empty string.
std::string folders_manager::get_base_directory(int task)
{
    std::shared_lock<std::shared_mutex> lock(bases_mutex_);
    const auto found = bases_.find(task);
    return found == bases_.end() ? std::string() : found->second;
}

std::string folders_manager::unsafe_get_base_directory(int task)
{
    return get_base_directory(task);
}

long long folders_manager::get_base_directory_id(int task, bool remote)
{
    scoped_owned_lock lock(mutex_);
    const folder_data* data = get_manager(task);
    if (data == nullptr)
        return 0;
    // A remote request falls back to the local root's id when there is no remote root; 0 is left
    // for a task with neither.
    if (remote && data->remote_root() != nullptr)
        return data->remote_root()->id;
    return data->local_root() != nullptr ? data->local_root()->id : 0;
}

// The date is written only when the file is found in the remote tree; otherwise the caller's value
// stays as it was.
bool folders_manager::getRemoteFileLastEdit(int task, const std::string& path, QDateTime& date)
{
    scoped_owned_lock lock(mutex_);
    folder_data* data = get_manager(task);
    if (data == nullptr)
        return false;
    const walk_result found = walk(data->base_directory, path, data->remote_root());
    FileInfoCustom* file = found.parent == nullptr ? nullptr : tree_paths::file(found.parent, found.last);
    if (file == nullptr)
        return false;
    QDateTime parsed = QDateTime::fromString(QString::fromStdString(file->modification.get_string()),
                                             QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // fromString reads the text as local time. Changing the spec keeps the clock digits and only
    // relabels them: "2024-01-02 10:00:00" becomes 10:00 UTC, with no shift by the machine's
    // offset.
    parsed.setTimeSpec(Qt::UTC);
    date = parsed;
    return true;
}

std::list<std::string> folders_manager::get_paths_by_hash(int task, const std::string& hash)
{
    scoped_owned_lock lock(mutex_);
    std::list<std::string> out;
    folder_data* data = get_manager(task);
    if (data != nullptr)
        pv_get_paths_by_hash(data, data->local_root(), hash, out);
    return out;
}

void folders_manager::pv_get_paths_by_hash(folder_data* data, FolderInfoCustom* folder,
                                           const std::string& hash, std::list<std::string>& out)
{
    // This must precede the comparison with local_root(): with no local tree both are null, and
    // the index would be queried.
    if (folder == nullptr)
        return;
    // The whole local tree is answered by its hash index, in the same order.
    if (folder == data->local_root()) {
        for (const FileInfoCustom* file : data->index(true).files_with_hash(hash))
            out.push_back(tree_paths::absolute_path(data->base_directory, file));
        return;
    }
    // For any other folder, its own files are listed before those of its sub-folders, depth first,
    // all appended to the same list.
    for (const FileInfoCustom* file : folder->files)
        if (file->hash == hash)
            out.push_back(tree_paths::absolute_path(data->base_directory, file));
    for (FolderInfoCustom* child : folder->folders)
        pv_get_paths_by_hash(data, child, hash, out);
}

// The caller gives no task, so the local tree of each one is searched in turn and the first match
// wins. On failure path and size are left untouched.
bool folders_manager::get_file_infos_for_lan_sync(long long file_id, std::string& path, unsigned long& size)
{
    // The lookups here use 0 for "no such item", so it is turned away before the lock is taken.
    if (file_id == 0)
        return false;
    scoped_owned_lock lock(mutex_);
    for (const auto& data : managers_) {
        const FileInfoCustom* file = data->find_file(file_id, true);
        if (file != nullptr) {
            path = tree_paths::absolute_path(data->base_directory, file);
            size = static_cast<unsigned long>(file->size);
            return true;
        }
    }
    return false;
}
