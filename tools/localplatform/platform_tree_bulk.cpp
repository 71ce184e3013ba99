// Bulk loading of large generated trees.
#include "tools/localplatform/platform_tree.h"

#include <utility>

namespace ruvedtest {

// Returns one id per entry, in the same order, with 0 where an entry was skipped, so a caller can
// tell which nodes were made. The lock is held for the whole batch, and the new nodes share one
// timestamp.
std::vector<std::uint64_t> PlatformTree::add_bulk(const std::vector<BulkNode>& entries,
                                                  const std::string& author)
{
    std::vector<std::uint64_t> ids(entries.size(), 0);
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string now = platform_now();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BulkNode& entry = entries[i];
        std::uint64_t parent = entry.parent;
        // An entry may hang under an earlier one of the same batch: entry 2 with parent_entry 0
        // takes ids[0]. A reference to itself or to a later entry becomes 0, since that id is not
        // assigned yet.
        if (entry.parent_entry >= 0)
            parent = static_cast<std::size_t>(entry.parent_entry) < i ? ids[entry.parent_entry] : 0;
        const auto at = nodes_.find(parent);
        if (at == nodes_.end() || !at->second.folder || entry.name.empty() ||
            !is_free_name(parent, entry.name))
            continue;
        PlatformNode node;
        node.id = next_id_++;
        node.parent_id = parent;
        node.folder = entry.folder;
        node.name = entry.name;
        node.owner_id = author;
        node.creation = node.modification = now;
        if (!entry.folder) {
            node.guid = "guid-" + std::to_string(node.id);
            if (entry.content)
                node.versions.push_back(store_version(node.id, 1, *entry.content, author));
            else {
                FileVersion version;
                version.size = entry.size;
                version.md5 = entry.md5;
                version.modification = now;
                version.author_id = author;
                node.versions.push_back(std::move(version));
            }
            node.versions.back().id = node.id;
        }
        ids[i] = node.id;
        index_.add(node);
        touched(node.id);
        // Ids rise with each node, so the end is the right hint for the new key. The node is moved
        // away here, so the index has to read it before this line.
        nodes_.emplace_hint(nodes_.end(), node.id, std::move(node));
    }
    return ids;
}

} // namespace ruvedtest
