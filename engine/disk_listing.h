#pragma once

#include <string>
#include <vector>

// The immediate entries of one folder on disk, in the order the folder gives
// them: hidden entries and links left out, the hidden marker files apart.
struct disk_listing
{
    std::vector<std::string> folders;
    std::vector<std::string> files;
    std::vector<std::string> markers; // "*.bcd_cache" regular files
};

// False when the path is not a folder or is a link: nothing is listed then.
bool list_disk_folder(const std::string& folder, disk_listing& out);

// Every entry below the folder, each folder before its content (hidden
// entries and links left out, never entered); each folder is listed once.
void list_disk_tree(const std::string& folder, std::vector<std::string>& out);

// What sits at the path, without following a link.
enum class disk_kind
{
    none,
    folder,
    file,
    link,
    other
};
disk_kind disk_entry_kind(const std::string& path);
