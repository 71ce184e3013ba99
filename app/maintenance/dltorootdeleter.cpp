/*
 * Takes a folder's own files out of its listed tree, then searches what is left for each one's
 * hash, so that a match lies in a sub-folder. Each match is logged and counted, and deleted only
 * with fix. Two top-level files with equal content but no deeper copy are both kept.
 */
#include "app/maintenance/dltorootdeleter.h"

#include "app/maintenance/routinelog.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/foldersmanip.h"

dltorootdeleter::dltorootdeleter() : remoteroutine("TV2_DL_TO_ROOT_DELETER_HEADER") {}

dltorootdeleter::~dltorootdeleter() = default;

FileInfoCustom* dltorootdeleter::get_first_file_with(const std::string& name, const file_hash& hash,
                                                     FolderInfoCustom* folder)
{
    if (folder == nullptr)
        return nullptr;
    for (FileInfoCustom* file : folder->files)
        if (file->hash == hash)
            return file;
    // Reached only when no file of this folder matched, so a file here wins over those beneath it.
    for (FolderInfoCustom* sub : folder->folders)
        if (FileInfoCustom* found = get_first_file_with(name, hash, sub))
            return found;
    return nullptr;
}

void dltorootdeleter::analyse_tree(FolderInfoCustom* tree, bool fix)
{
    // Out of the tree, a top-level file can only match a file of a sub-folder.
    top_level.clear();
    for (FileInfoCustom* file : tree->files)
        top_level.emplace_back(file);
    // The unique pointers own the files from here on, so the tree must stop listing them.
    tree->files.clear();

    unsigned int found = 0;
    for (const auto& file : top_level) {
        // Without a hash there is nothing to compare the content by.
        if (file->hash.empty())
            continue;
        const FileInfoCustom* match = get_first_file_with(file->name, file->hash, tree);
        if (match == nullptr)
            continue;
        routinelog::key(LoggingLevel::DEBUG, "TV2_DL_TO_ROOT_DELETER_FOUND", std::to_string(file->id),
                        std::to_string(match->id), foldersmanip::get_file_absolute_path(file.get(), 1),
                        foldersmanip::get_file_absolute_path(match, 1));
        ++found;
        if (fix) {
            // The explicit false asks for a deletion that bypasses the trash.
            bool to_trash = false;
            api.delete_file(file->id, &to_trash);
        }
    }
    routinelog::key(LoggingLevel::DEBUG, "TV2_DL_TO_ROOT_DELETER_STATS", std::to_string(found),
                    std::to_string(top_level.size()));
    top_level.clear();
}
