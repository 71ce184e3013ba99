#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace ruvedtest {

// The children of every folder, kept beside the tree's nodes so that a
// folder's content or a name in it is found without walking the whole tree.
// Children come in id order, as the id-ordered node map gives them; roots
// are the children of 0. The tree keeps it right under its own lock.
class ChildIndex
{
public:
    void add(std::uint64_t parent, std::uint64_t id, const std::string& name);
    void remove(std::uint64_t parent, std::uint64_t id, const std::string& name);
    void clear() { families_.clear(); }

    // Ids of the children of `parent`, in id order.
    const std::set<std::uint64_t>& children(std::uint64_t parent) const;
    // The child of that exact name with the smallest id.
    std::optional<std::uint64_t> first_named(std::uint64_t parent, const std::string& name) const;

private:
    struct Family
    {
        std::set<std::uint64_t> ids;
        std::set<std::pair<std::string, std::uint64_t>> names;
    };

    std::unordered_map<std::uint64_t, Family> families_;
};

} // namespace ruvedtest
