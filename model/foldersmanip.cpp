/*
 * Finds, detaches, counts and names nodes in an in-memory folder tree. The public functions check
 * for null and then rely on a few shared helpers: find_child for searches, detach_child for
 * removals and build_path for paths. A pointer to member tells the templates whether to work on a
 * folder's files or on its sub-folders. No state is kept and no lock is taken here, so a returned
 * node is good only as long as the caller keeps the tree unchanged.
 */
#include "model/foldersmanip.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/logger.h"
#include "model/FolderInfoCustom.h"

#include <algorithm>
#include <vector>

namespace {

bool same_name(const std::string& stored, const std::string& name, bool platform_form)
{
    // Only the stored name is converted. With platform_form, a name stored in decomposed form is
    // found by its composed spelling.
    return (platform_form ? conversions::utf8_to_platform_encoding(stored) : stored) == name;
}

// Depth-first search of one kind of child (files or sub-folders): the
// folder's own list first, then, when recursive, each sub-folder in turn.
template <typename Node, typename Match>
Node* find_child(FolderInfoCustom* folder, node_list<Node> FolderInfoCustom::*children, bool recursive,
                 const Match& match)
{
    // Direct children are tested before any descent. If a folder holds A and B, and A holds
    // another B, a search for B gives the direct one.
    for (Node* node : folder->*children)
        if (node != nullptr && match(node))
            return node;
    // The descent goes through the sub-folders even when files are searched; children only selects
    // what is tested at each level.
    if (recursive)
        for (FolderInfoCustom* child : folder->folders)
            if (child != nullptr)
                if (Node* found = find_child(child, children, true, match))
                    return found;
    return nullptr;
}

// Takes child out of the parent's list, keeping the others' order; frees it
// or leaves it detached. True as well when there is nothing to do.
template <typename Node>
bool detach_child(FolderInfoCustom* parent, node_list<Node> FolderInfoCustom::*children, Node* child,
                  bool free)
{
    // A null parent or child counts as done, so true does not prove that something was removed.
    if (parent == nullptr || child == nullptr)
        return true;
    node_list<Node>& list = parent->*children;
    // Compares pointers, not names or ids: a different node with the same name is not a match.
    const auto found = std::find(list.begin(), list.end(), child);
    if (found == list.end())
        return false;
    list.erase(found);
    // The child has already left the list, so the list does not keep a freed pointer. A child that
    // survives loses its parent pointer but keeps its parent_id.
    if (free)
        delete child;
    else
        child->parent = nullptr;
    return true;
}

// Collects the names from the node up to the top, each followed by "/", and then reads them
// backwards. File f in folder a under a top folder R gives "/R/a/f" with depth 0 and "/a/f" with
// depth 1.
std::string build_path(const BaseFileInfo* node, int depth)
{
    std::vector<std::string> stack;
    stack.push_back(node->name);
    stack.push_back("/");
    for (const FolderInfoCustom* up = node->parent; up != nullptr; up = up->parent) {
        stack.push_back(up->name);
        stack.push_back("/");
    }
    // The outermost name and its slash are on top of the stack, so each round drops one level. A
    // depth equal to or above the number of levels leaves an empty string.
    while (depth > 0 && stack.size() > 1) {
        stack.pop_back();
        stack.pop_back();
        --depth;
    }
    std::string result;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        result += *it;
    return result;
}

void log_invalid_root(const char* function)
{
    logger::log(std::string("[API] foldersmanip::") + function + " : Root folder invalide");
}

} // namespace

// A null folder gives null without a log line, unlike the other three searches.
FileInfoCustom* foldersmanip::get_file_by_name(FolderInfoCustom* folder, const std::string& name,
                                               bool recursive, bool platform_form)
{
    if (folder == nullptr)
        return nullptr;
    return find_child(folder, &FolderInfoCustom::files, recursive,
                      [&](const FileInfoCustom* file) { return same_name(file->name, name, platform_form); });
}

FolderInfoCustom* foldersmanip::get_folder_by_name(FolderInfoCustom* folder, const std::string& name,
                                                   bool recursive, bool platform_form)
{
    if (folder == nullptr) {
        log_invalid_root("get_folder_by_name");
        return nullptr;
    }
    // The starting folder's own name is not tested, only the names below it.
    return find_child(folder, &FolderInfoCustom::folders, recursive, [&](const FolderInfoCustom* child) {
        return same_name(child->name, name, platform_form);
    });
}

FolderInfoCustom* foldersmanip::get_folder_by_id(FolderInfoCustom* folder, long long id, bool recursive)
{
    if (folder == nullptr) {
        log_invalid_root("get_folder_by_id");
        return nullptr;
    }
    // The starting folder itself can be the answer, even when the search is not recursive.
    if (folder->id == id)
        return folder;
    return find_child(folder, &FolderInfoCustom::folders, recursive,
                      [id](const FolderInfoCustom* child) { return child->id == id; });
}

FileInfoCustom* foldersmanip::get_file_by_id(FolderInfoCustom* folder, long long id, bool recursive)
{
    if (folder == nullptr) {
        log_invalid_root("get_file_by_id");
        return nullptr;
    }
    return find_child(folder, &FolderInfoCustom::files, recursive,
                      [id](const FileInfoCustom* file) { return file->id == id; });
}

std::string foldersmanip::get_file_absolute_path(const FileInfoCustom* file, int depth)
{
    return file == nullptr ? std::string() : build_path(file, depth);
}

// The folder's own name ends the path, with no slash after it.
std::string foldersmanip::get_folder_absolute_path(const FolderInfoCustom* folder, int depth)
{
    return folder == nullptr ? std::string() : build_path(folder, depth);
}

bool foldersmanip::remove_folder_from_parent_folder(FolderInfoCustom* parent, FolderInfoCustom* child,
                                                    bool free)
{
    return detach_child(parent, &FolderInfoCustom::folders, child, free);
}

bool foldersmanip::remove_file_from_parent_folder(FolderInfoCustom* parent, FileInfoCustom* file, bool free)
{
    return detach_child(parent, &FolderInfoCustom::files, file, free);
}

// Counts files only, at all depths; folders add nothing themselves. A folder with 2 files and a
// sub-folder with 3 gives 5.
std::size_t foldersmanip::totalElementInFolder(const FolderInfoCustom* folder)
{
    if (folder == nullptr)
        return 0;
    std::size_t count = folder->files.size();
    for (const FolderInfoCustom* child : folder->folders)
        count += totalElementInFolder(child);
    return count;
}
