#pragma once

#include "app/maintenance/remoteroutine.h"

class FileInfoCustom;

// "junkfiles": finds the files and folders of a platform tree that only
// desktop systems leave behind (".DS_Store", ".Trashes", ...), and with "fix"
// deletes them, following the platform-trash setting.
class junkfilesdeleter : public remoteroutine
{
public:
    junkfilesdeleter();

    // The folder's junk files, then its junk sub-folders (whole, unopened),
    // then the same inside each other sub-folder.
    void analyse_folder(FolderInfoCustom* folder, bool fix);
    static bool is_junk_file(const FileInfoCustom* file);
    static bool is_junk_folder(const FolderInfoCustom* folder);

protected:
    void analyse_tree(FolderInfoCustom* tree, bool fix) override;
};
