/*
 * Keeps two hash maps in step with the tree: one from a parent id to its children, the other from
 * an MD5 to the files that have it. add and remove mirror each other, so remove needs the node
 * with the parent, name, size and MD5 it was added with. Lookups of sets return references into
 * the maps, or one shared empty set for an unknown key. Nothing here takes a lock.
 */
#include "tools/localplatform/node_index.h"

#include "tools/localplatform/platform_tree.h"

#include <vector>

namespace ruvedtest {

namespace {

const std::set<std::uint64_t> no_ids;

} // namespace

void NodeIndex::add(const PlatformNode& node)
{
    Family& family = families_[node.parent_id];
    family.ids.insert(node.id);
    family.names.emplace(node.name, node.id);
    if (node.folder) {
        family.folders.insert(node.id);
        return;
    }
    family.file_bytes += node.size();
    contents_[node.md5()].insert(node.id);
}

void NodeIndex::remove(const PlatformNode& node)
{
    // Emptied entries go: the maps stay as large as the tree.
    const auto family = families_.find(node.parent_id);
    if (family != families_.end()) {
        family->second.ids.erase(node.id);
        family->second.names.erase({node.name, node.id});
        if (node.folder)
            family->second.folders.erase(node.id);
        else
            family->second.file_bytes -= node.size();
        // ids holds files and folders alike, so once it is empty no name or folder is left either.
        if (family->second.ids.empty())
            families_.erase(family);
    }
    if (node.folder)
        return;
    const auto content = contents_.find(node.md5());
    if (content != contents_.end()) {
        content->second.erase(node.id);
        if (content->second.empty())
            contents_.erase(content);
    }
}

void NodeIndex::clear()
{
    families_.clear();
    contents_.clear();
}

const std::set<std::uint64_t>& NodeIndex::children(std::uint64_t parent) const
{
    const auto at = families_.find(parent);
    return at == families_.end() ? no_ids : at->second.ids;
}

const std::set<std::uint64_t>& NodeIndex::child_folders(std::uint64_t parent) const
{
    const auto at = families_.find(parent);
    return at == families_.end() ? no_ids : at->second.folders;
}

std::optional<std::uint64_t> NodeIndex::first_named(std::uint64_t parent, const std::string& name) const
{
    const auto at = families_.find(parent);
    if (at == families_.end())
        return std::nullopt;
    // Pairs sort by name, then id, so searching from id 0 lands on the smallest id. With (a,7),
    // (a,9) and (b,3), "a" gives 7, while "aa" lands on (b,3) and the name check refuses it.
    const auto found = at->second.names.lower_bound({name, 0});
    if (found == at->second.names.end() || found->first != name)
        return std::nullopt;
    return found->second;
}

const std::set<std::uint64_t>& NodeIndex::files_with(const std::string& md5) const
{
    const auto at = contents_.find(md5);
    return at == contents_.end() ? no_ids : at->second;
}

std::uint64_t NodeIndex::bytes_below(std::uint64_t folder) const
{
    std::uint64_t total = 0;
    // Folders still to count; a list instead of recursion, so depth costs no stack. The walk ends
    // only because no folder is its own ancestor.
    std::vector<std::uint64_t> left{folder};
    while (!left.empty()) {
        const auto at = families_.find(left.back());
        left.pop_back();
        if (at == families_.end())
            continue;
        total += at->second.file_bytes;
        left.insert(left.end(), at->second.folders.begin(), at->second.folders.end());
    }
    return total;
}

} // namespace ruvedtest
