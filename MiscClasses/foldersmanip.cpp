/*
 * Searches and edits an in-memory tree of folders and files linked by parent pointers. The public
 * lookups check the start folder, then pass a small matching function and an untyped pointer to
 * the wanted value down to find_file or find_folder, which walk the tree. Paths are built the
 * other way, from a node up through its parents. Removal unlinks a node from its parent's list and
 * then either deletes it or hands it back to the caller without a parent.
 */
#include "MiscClasses/foldersmanip.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/logger.h"
#include "model/FolderInfoCustom.h"

#include <algorithm>
#include <vector>

namespace {

// Only the stored name is converted, so with platform_form the caller must pass a name already in
// the platform's encoding.
bool same_name(const std::string& stored, const std::string& name, bool platform_form)
{
    return (platform_form ? conversions::utf8_to_platform_encoding(stored) : stored) == name;
}

// A folder's own files are tried before its subfolders, which are then searched depth first. The
// wanted pointer must have the type that match casts it to.
FileInfoCustom* find_file(FolderInfoCustom* folder, bool recursive,
                          bool (*match)(const FileInfoCustom*, const void*), const void* wanted)
{
    for (FileInfoCustom* file : folder->files)
        if (file != nullptr && match(file, wanted))
            return file;
    if (recursive)
        for (FolderInfoCustom* child : folder->folders)
            if (child != nullptr)
                if (FileInfoCustom* found = find_file(child, true, match, wanted))
                    return found;
    return nullptr;
}

// Direct children are all tested before the search goes deeper, so for "x" a child "x" wins over
// "a/x" even when "a" comes first in the list. The start folder itself is not tested.
FolderInfoCustom* find_folder(FolderInfoCustom* folder, bool recursive,
                              bool (*match)(const FolderInfoCustom*, const void*), const void* wanted)
{
    for (FolderInfoCustom* child : folder->folders)
        if (child != nullptr && match(child, wanted))
            return child;
    if (recursive)
        for (FolderInfoCustom* child : folder->folders)
            if (child != nullptr)
                if (FolderInfoCustom* found = find_folder(child, true, match, wanted))
                    return found;
    return nullptr;
}

struct name_query
{
    // A reference, so a query must not outlive the call that received the name.
    const std::string& name;
    bool platform_form;
};

std::string build_path(const BaseFileInfo* node, int depth)
{
    std::vector<std::string> stack;
    stack.push_back(node->name);
    stack.push_back("/");
    for (const FolderInfoCustom* up = node->parent; up != nullptr; up = up->parent) {
        stack.push_back(up->name);
        stack.push_back("/");
    }
    // Parts are stacked from leaf to root, so each round drops one "/" and the topmost name left.
    // For file f in A under root R, depth 0 gives "/R/A/f", 1 gives "/A/f", 2 gives "/f", and 3 or
    // more gives "".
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

FileInfoCustom* foldersmanip::get_file_by_name(FolderInfoCustom* folder, const std::string& name,
                                               bool recursive, bool platform_form)
{
    if (folder == nullptr)
        return nullptr;
    const name_query query{name, platform_form};
    return find_file(
        folder, recursive,
        [](const FileInfoCustom* file, const void* q) {
            const name_query* query = static_cast<const name_query*>(q);
            return same_name(file->name, query->name, query->platform_form);
        },
        &query);
}

FolderInfoCustom* foldersmanip::get_folder_by_name(FolderInfoCustom* folder, const std::string& name,
                                                   bool recursive, bool platform_form)
{
    if (folder == nullptr) {
        log_invalid_root("get_folder_by_name");
        return nullptr;
    }
    const name_query query{name, platform_form};
    return find_folder(
        folder, recursive,
        [](const FolderInfoCustom* child, const void* q) {
            const name_query* query = static_cast<const name_query*>(q);
            return same_name(child->name, query->name, query->platform_form);
        },
        &query);
}

FolderInfoCustom* foldersmanip::get_folder_by_id(FolderInfoCustom* folder, long long id, bool recursive)
{
    if (folder == nullptr) {
        log_invalid_root("get_folder_by_id");
        return nullptr;
    }
    // The start folder can be the answer here, even without recursion, unlike in the search by
    // name.
    if (folder->id == id)
        return folder;
    return find_folder(
        folder, recursive,
        [](const FolderInfoCustom* child, const void* wanted) {
            return child->id == *static_cast<const long long*>(wanted);
        },
        &id);
}

FileInfoCustom* foldersmanip::get_file_by_id(FolderInfoCustom* folder, long long id, bool recursive)
{
    if (folder == nullptr) {
        log_invalid_root("get_file_by_id");
        return nullptr;
    }
    return find_file(
        folder, recursive,
        [](const FileInfoCustom* file, const void* wanted) {
            return file->id == *static_cast<const long long*>(wanted);
        },
        &id);
}

std::string foldersmanip::get_file_absolute_path(const FileInfoCustom* file, int depth)
{
    return file == nullptr ? std::string() : build_path(file, depth);
}

std::string foldersmanip::get_folder_absolute_path(const FolderInfoCustom* folder, int depth)
{
    return folder == nullptr ? std::string() : build_path(folder, depth);
}

// The child is found by address, not by name or id. A null argument counts as done and gives true;
// false means it is not a direct child, and then nothing is changed or deleted. With free the
// pointer is dead afterwards; without it the caller owns a detached folder.
bool foldersmanip::remove_folder_from_parent_folder(FolderInfoCustom* parent, FolderInfoCustom* child,
                                                    bool free)
{
    if (parent == nullptr || child == nullptr)
        return true;
    const auto found = std::find(parent->folders.begin(), parent->folders.end(), child);
    if (found == parent->folders.end())
        return false;
    parent->folders.erase(found);
    if (free)
        delete child;
    else
        child->parent = nullptr;
    return true;
}

// Follows the same rules for null, ownership and result as the folder removal above.
bool foldersmanip::remove_file_from_parent_folder(FolderInfoCustom* parent, FileInfoCustom* file, bool free)
{
    if (parent == nullptr || file == nullptr)
        return true;
    const auto found = std::find(parent->files.begin(), parent->files.end(), file);
    if (found == parent->files.end())
        return false;
    parent->files.erase(found);
    if (free)
        delete file;
    else
        file->parent = nullptr;
    return true;
}

// Counts the files of the whole tree; folders add nothing themselves. Two files plus a subfolder
// with three give 5. The null test also covers empty slots among the children.
std::size_t foldersmanip::totalElementInFolder(const FolderInfoCustom* folder)
{
    if (folder == nullptr)
        return 0;
    std::size_t count = folder->files.size();
    for (const FolderInfoCustom* child : folder->folders)
        count += totalElementInFolder(child);
    return count;
}
