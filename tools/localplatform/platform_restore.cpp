// What the platform program needs to keep its state across restarts: the
// counters, the whole tree and log put back, the tokens handed out.
#include "tools/localplatform/event_log.h"
#include "tools/localplatform/platform_accounts.h"
#include "tools/localplatform/platform_tree.h"

namespace ruvedtest {

std::uint64_t PlatformTree::next_id() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return next_id_;
}

// Replaces the tree and builds the index anew from the nodes. They are not checked here:
// platform_state::load passes them through restore_problem first.
void PlatformTree::restore(std::map<std::uint64_t, PlatformNode> nodes, std::uint64_t next_id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    nodes_ = std::move(nodes);
    index_.clear();
    for (const auto& node : nodes_)
        index_.add(node.second);
    next_id_ = next_id;
    // The map is ordered by id, so its last key is the largest. With nodes up to 41 and a saved
    // next id of 30, the next id becomes 42; a version with id 50 then raises it to 51.
    if (!nodes_.empty() && nodes_.rbegin()->first >= next_id_)
        next_id_ = nodes_.rbegin()->first + 1;
    // Version ids come from the same sequence.
    for (const auto& node : nodes_)
        for (const FileVersion& version : node.second.versions)
            if (version.id >= next_id_)
                next_id_ = version.id + 1;
}

std::string PlatformTree::restore_problem(const std::map<std::uint64_t, PlatformNode>& nodes,
                                          std::uint64_t next_id)
{
    // Below this limit, the id + 1 in restore cannot overflow.
    constexpr std::uint64_t id_limit = 1ULL << 63;
    if (next_id >= id_limit)
        return "next id out of range";
    for (const auto& entry : nodes) {
        if (entry.first >= id_limit)
            return "node id out of range";
        for (const FileVersion& version : entry.second.versions)
            if (version.id >= id_limit)
                return "version id out of range";
    }
    // Each walk up ends at a root within as many steps as there are nodes.
    for (const auto& entry : nodes) {
        std::uint64_t at = entry.second.parent_id;
        for (std::size_t steps = 0; at != 0; ++steps) {
            // The first test finds a loop through this node, the second a loop further up that
            // never comes back to it. With 5 under 6, 6 under 7 and 7 under 6, the walk from 5 is
            // stopped at step 4, as there are 3 nodes. A parent that is not in the map ends the
            // walk without a problem.
            if (at == entry.first || steps > nodes.size())
                return "node " + std::to_string(entry.first) + " is its own ancestor";
            const auto parent = nodes.find(at);
            if (parent == nodes.end())
                break;
            at = parent->second.parent_id;
        }
    }
    return std::string();
}

void PlatformTree::track_changes()
{
    std::lock_guard<std::mutex> lock(mutex_);
    tracking_ = true;
}

// Gives each changed id with the node as it is now, or nullopt when the node is gone, and empties
// the set. The next id is read under the same lock, so it fits the nodes returned.
std::vector<PlatformTree::NodeChange> PlatformTree::take_changes(std::uint64_t& next_id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<NodeChange> changes;
    changes.reserve(changed_.size());
    for (const std::uint64_t id : changed_) {
        const auto at = nodes_.find(id);
        changes.emplace_back(id, at == nodes_.end() ? std::nullopt : std::optional<PlatformNode>(at->second));
    }
    changed_.clear();
    next_id = next_id_;
    return changes;
}

// Puts back the ids of changes that were taken. The node contents are dropped, since the next
// take_changes reads them afresh.
void PlatformTree::keep_changes(const std::vector<NodeChange>& changes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const NodeChange& change : changes)
        changed_.insert(change.first);
}

std::uint64_t EventLog::next_id() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return next_id_;
}

void EventLog::restore(std::vector<PlatformEvent> events, std::uint64_t next_id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_ = std::move(events);
    next_id_ = next_id;
    // Looks at the last event only, so the events must come in rising id order;
    // platform_state::load refuses others.
    if (!events_.empty() && events_.back().id >= next_id_)
        next_id_ = events_.back().id + 1;
}

std::map<std::string, std::string> PlatformAccounts::access_tokens() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return access_tokens_;
}

std::map<std::string, std::string> PlatformAccounts::refresh_tokens() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return refresh_tokens_;
}

} // namespace ruvedtest
