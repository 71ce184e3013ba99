#pragma once

#include "MiscClasses/folderrights.h"

#include <string>

class FolderInfoCustom;

// Folder rights kept as the write-protection entry of the folder's access
// list (a folder is read-only while it carries the entry exactly).
namespace brinx {
namespace ntfs {

// `write` true removes the entry, false adds it; the other rights have no
// effect of their own.
void set_fs_rights(const std::string& path, bool write, bool modify, bool del, bool);
// Kept without a caller: the read-only switch of the rights interface; it does nothing.
void set_is_read_only(std::string path, bool, bool);
// Reads the folder's rights on the platform and mirrors them on `path`.
void apply_distant_rights(const std::string& path, FolderInfoCustom* folder);
void reset_folders_rights(const std::string& path, int task);

// The file operations' rights back end (see folderrights.h).
class acl_rights : public rights_backend
{
public:
    void get_fs_rights(const std::string& path, bool& write, bool& modify, bool& del) override;
    void set_fs_rights(const std::string& path, bool write, bool modify, bool del) override;
    void solve_womodo(const std::string& path) override;
    void clean_folders_rights(const std::string& folder) override;
};

} // namespace ntfs
} // namespace brinx

// Takes the write-protection entry off one folder.
void remove_rights(const std::string& path);
