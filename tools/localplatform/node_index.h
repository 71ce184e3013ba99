#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace ruvedtest {

struct PlatformNode;

// Lookups of the tree's nodes kept beside them, so that a folder's content,
// a name in a folder or a stored content is found without walking the whole
// tree: the children of every folder in id order (as the id-ordered node map
// gives them; roots are the children of 0) and the files by the MD5 of their
// newest version, and the bytes of the files of each folder (newest
// versions), so that a folder's size costs a walk of its folders only. The
// tree keeps it right under its own lock: a node is removed as it was
// indexed before it changes, and added again after.
class NodeIndex
{
public:
    void add(const PlatformNode& node);
    void remove(const PlatformNode& node);
    void clear();

    // Ids of the children of `parent`, in id order.
    const std::set<std::uint64_t>& children(std::uint64_t parent) const;
    // Ids of the children of `parent` that are folders, in id order.
    const std::set<std::uint64_t>& child_folders(std::uint64_t parent) const;
    // The child of that exact name with the smallest id.
    std::optional<std::uint64_t> first_named(std::uint64_t parent, const std::string& name) const;
    // Ids of the files whose newest version has this MD5, in id order.
    const std::set<std::uint64_t>& files_with(const std::string& md5) const;
    // The bytes of the newest versions of every file below `folder`, at any depth.
    std::uint64_t bytes_below(std::uint64_t folder) const;

private:
    struct Family
    {
        std::set<std::uint64_t> ids;
        std::set<std::pair<std::string, std::uint64_t>> names;
        std::set<std::uint64_t> folders; // the ids of the children that are folders
        std::uint64_t file_bytes = 0;    // of the children that are files
    };

    std::unordered_map<std::uint64_t, Family> families_;
    std::unordered_map<std::string, std::set<std::uint64_t>> contents_;
};

} // namespace ruvedtest
