/*
 * Keeps, for each parent, the ids of its children and a set of (name, id) pairs for lookup by
 * name. Both are changed together, so remove needs the same name that add was given, or a stale
 * pair stays behind.
 */
#include "tools/localplatform/child_index.h"

namespace ruvedtest {

void ChildIndex::add(std::uint64_t parent, std::uint64_t id, const std::string& name)
{
    Family& family = families_[parent];
    family.ids.insert(id);
    family.names.emplace(name, id);
}

void ChildIndex::remove(std::uint64_t parent, std::uint64_t id, const std::string& name)
{
    const auto at = families_.find(parent);
    if (at == families_.end())
        return;
    at->second.ids.erase(id);
    at->second.names.erase({name, id});
    // Emptied folders leave no entry behind: the map stays as large as the tree.
    if (at->second.ids.empty())
        families_.erase(at);
}

const std::set<std::uint64_t>& ChildIndex::children(std::uint64_t parent) const
{
    static const std::set<std::uint64_t> none;
    const auto at = families_.find(parent);
    return at == families_.end() ? none : at->second.ids;
}

std::optional<std::uint64_t> ChildIndex::first_named(std::uint64_t parent, const std::string& name) const
{
    const auto at = families_.find(parent);
    if (at == families_.end())
        return std::nullopt;
    // Pairs sort by name, then id, so searching from id 0 finds the lowest id among children
    // sharing the name.
    const auto found = at->second.names.lower_bound({name, 0});
    if (found == at->second.names.end() || found->first != name)
        return std::nullopt;
    return found->second;
}

} // namespace ruvedtest
