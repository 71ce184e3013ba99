#pragma once

// A tree as the scenarios compare it: each entry's path relative to the
// task's root ("/" separated) with "/" for a folder or the content's MD5.
#include "tools/localplatform/platform_tree.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

class FolderInfoCustom;

namespace scenariotest {

using tree_snapshot = std::map<std::string, std::string>;

inline constexpr const char* folder_mark = "/";

using ruvedtest::md5_hex;
std::string file_md5(const std::string& path);

// Below a disk folder, links not followed; hidden entries (the client's
// folder markers, partial downloads) are not synchronised and left out.
tree_snapshot disk_snapshot(const std::string& root);
// Below a platform folder.
tree_snapshot platform_snapshot(const ruvedtest::PlatformTree& tree, std::uint64_t root);
// Below a cached folder: folders marked, files as "file" (names only).
tree_snapshot cache_snapshot(const FolderInfoCustom& folder);
// Names only: the entries of a snapshot with every file digest dropped.
tree_snapshot names_of(const tree_snapshot& tree);
// The entries that differ, one per line, for failure messages.
std::string difference(const tree_snapshot& left, const tree_snapshot& right);

} // namespace scenariotest
