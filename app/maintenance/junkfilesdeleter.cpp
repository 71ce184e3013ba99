/*
 * Walks a platform tree and compares each file and sub-folder name with two fixed lists. Matches
 * are logged, and deleted only with fix. The folder the walk starts from is not itself compared,
 * so a listed root named ".Trash" is searched but not deleted.
 */
#include "app/maintenance/junkfilesdeleter.h"

#include "app/maintenance/routinelog.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/foldersmanip.h"

#include <array>
#include <string>

namespace {

// Whole names, case-sensitive.
const std::array<const char*, 2> junk_files = {".DS_Store", "Thumbs.db"};
const std::array<const char*, 4> junk_folders = {".Trash", ".Spotlight-V100", ".Trashes", ".fseventsd"};

// The comparison goes through std::string, so it compares characters and not pointers.
template <std::size_t N> bool is_one_of(const std::string& name, const std::array<const char*, N>& names)
{
    for (const char* junk : names)
        if (name == junk)
            return true;
    return false;
}

} // namespace

junkfilesdeleter::junkfilesdeleter() : remoteroutine("TV2_JUNK_FILES_DELETER_HEADER") {}

// A null entry counts as not junk, so the caller skips it without reading its name.
bool junkfilesdeleter::is_junk_file(const FileInfoCustom* file)
{
    return file != nullptr && is_one_of(file->name, junk_files);
}

bool junkfilesdeleter::is_junk_folder(const FolderInfoCustom* folder)
{
    return folder != nullptr && is_one_of(folder->name, junk_folders);
}

void junkfilesdeleter::analyse_tree(FolderInfoCustom* tree, bool fix)
{
    analyse_folder(tree, fix);
}

void junkfilesdeleter::analyse_folder(FolderInfoCustom* folder, bool fix)
{
    if (folder == nullptr)
        return;
    for (const FileInfoCustom* file : folder->files) {
        if (!is_junk_file(file))
            continue;
        routinelog::key(LoggingLevel::DEBUG, "TV2_JUNK_FILES_DELETER_FILE_FOUND",
                        foldersmanip::get_file_absolute_path(file, 1));
        if (fix)
            api.delete_file(file->id);
    }
    // Sub-folders are taken in list order: an ordinary one is walked to its end before the next is
    // looked at. Junk files inside a junk folder get no line of their own.
    for (FolderInfoCustom* sub : folder->folders) {
        if (!is_junk_folder(sub)) {
            analyse_folder(sub, fix);
            continue;
        }
        routinelog::key(LoggingLevel::DEBUG, "TV2_JUNK_FILES_DELETER_FOLDER_FOUND",
                        foldersmanip::get_folder_absolute_path(sub, 1));
        if (fix)
            api.delete_folder(sub->id);
    }
}
