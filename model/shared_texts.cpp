/*
 * Walks the local and the remote tree side by side, pairing files and subfolders by id, and lets
 * equal guids share one text buffer. The count adds up through the recursion, and the remote tree
 * is only read.
 */
#include "model/shared_texts.h"

#include "model/FolderInfoCustom.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace {

// Twins are looked for folder by folder (the folders' own twins by id), so
// that no map of the whole tree is held even for a moment.
template <typename Node> std::unordered_map<long long, const Node*> by_id(const std::vector<Node*>& nodes)
{
    std::unordered_map<long long, const Node*> out;
    for (const Node* node : nodes)
        if (node != nullptr && node->id != 0)
            out.emplace(node->id, node);
    return out;
}

std::size_t share_in(FolderInfoCustom* local, const FolderInfoCustom* remote)
{
    std::size_t shared = 0;
    {
        // This block ends before the recursion, so the file map is freed before any subfolder
        // builds its own.
        const auto files = by_id(remote->files.items());
        for (FileInfoCustom* file : local->files) {
            if (file == nullptr || file->id == 0 || file->guid.isEmpty())
                continue;
            const auto twin = files.find(file->id);
            if (twin != files.end() && twin->second->guid == file->guid) {
                // The guids are equal, so the text stays the same and only the buffer behind it
                // changes.
                file->guid = twin->second->guid;
                ++shared;
            }
        }
    }
    const auto folders = by_id(remote->folders.items());
    for (FolderInfoCustom* child : local->folders) {
        if (child == nullptr || child->id == 0)
            continue;
        const auto twin = folders.find(child->id);
        // A local folder without a remote twin is skipped with its whole subtree.
        if (twin != folders.end())
            shared += share_in(child, twin->second);
    }
    return shared;
}

} // namespace

std::size_t share_file_guids(FolderInfoCustom* local, const FolderInfoCustom* remote)
{
    if (local == nullptr || remote == nullptr)
        return 0;
    return share_in(local, remote);
}
