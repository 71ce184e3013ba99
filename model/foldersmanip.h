#pragma once

#include <cstddef>
#include <string>

class FolderInfoCustom;
class FileInfoCustom;

// Searches and edits on an in-memory folder tree. The caller owns the tree
// and keeps other threads off it during a call.
class foldersmanip
{
public:
    // platform_form: compare each stored name in NFC (the searched name as given).
    static FileInfoCustom* get_file_by_name(FolderInfoCustom* folder, const std::string& name, bool recursive,
                                            bool platform_form);
    static FolderInfoCustom* get_folder_by_name(FolderInfoCustom* folder, const std::string& name,
                                                bool recursive, bool platform_form);
    static FolderInfoCustom* get_folder_by_id(FolderInfoCustom* folder, long long id, bool recursive);
    static FileInfoCustom* get_file_by_id(FolderInfoCustom* folder, long long id, bool recursive);

    // "/" + names from the top; depth drops that many outer levels.
    static std::string get_file_absolute_path(const FileInfoCustom* file, int depth);
    static std::string get_folder_absolute_path(const FolderInfoCustom* folder, int depth);

    // Takes the child out of the parent's list; free deletes it, otherwise
    // it survives detached. False when the child is not in that list.
    static bool remove_folder_from_parent_folder(FolderInfoCustom* parent, FolderInfoCustom* child,
                                                 bool free);
    static bool remove_file_from_parent_folder(FolderInfoCustom* parent, FileInfoCustom* file, bool free);

    static std::size_t totalElementInFolder(const FolderInfoCustom* folder);
};
