#pragma once

// Parts of genericfilesystem::is_sub_path that answer alone where the whole
// check is not needed or is answered more cheaply; they live beside it.
#include <string>
#include <vector>

namespace path_shortcuts {

// is_sub_path without its look at the disk: a link on the way is not seen.
// Only for answers about the trees, never before a disk action.
bool lies_within(const std::string& base, const std::string& path, bool include_equal);
// lies_within(base, path, true) and, when it holds, the names of path below
// base, from one reading of each text.
bool names_within(const std::string& base, const std::string& path, std::vector<std::string>& below);

// Whether the kernel opens the absolute folder path with no link anywhere on
// its way from the root: the folder is then present and, at that moment, it
// and its entries pass is_sub_path against any base they lie within. False
// when unsure.
bool folder_opens_without_links(const std::string& folder);

} // namespace path_shortcuts
