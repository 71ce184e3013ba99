#include "engine/counter_announcements.h"

#include <algorithm>

std::string counter_announcements::key(const std::string& path, LocalEventEntity::EventType type)
{
    std::string out;
    out.reserve(path.size() + 2);
    out += static_cast<char>('0' + static_cast<int>(type));
    out += '|';
    out += path;
    return out;
}

counter_announcements::entry counter_announcements::find(const std::string& path,
                                                         LocalEventEntity::EventType type) const
{
    const auto found = index_.find(key(path, type));
    return found == index_.end() ? entry() : *found->second;
}

bool counter_announcements::add(const entry& announced)
{
    const auto placed =
        index_.emplace(key(announced->getSourcePath(), announced->getEventType()), order_.end());
    oldest_ = std::min(oldest_, static_cast<std::int64_t>(announced->getTime()));
    if (!placed.second) {
        (*placed.first->second)->setTime(announced->getTime());
        return false;
    }
    placed.first->second = order_.insert(order_.end(), announced);
    return true;
}

bool counter_announcements::erase(const std::string& path, LocalEventEntity::EventType type, const int* task)
{
    const auto found = index_.find(key(path, type));
    if (found == index_.end() || (task != nullptr && (*found->second)->getTaskId() != *task))
        return false;
    order_.erase(found->second);
    index_.erase(found);
    if (order_.empty())
        oldest_ = INT64_MAX;
    return true;
}

std::vector<std::string> counter_announcements::expire(std::int64_t now, std::int64_t lifetime)
{
    std::vector<std::string> added;
    if (now - oldest_ <= lifetime)
        return added;
    oldest_ = INT64_MAX;
    for (auto it = order_.begin(); it != order_.end();) {
        const entry& announced = *it;
        const auto time = static_cast<std::int64_t>(announced->getTime());
        if (now - time <= lifetime) {
            oldest_ = std::min(oldest_, time);
            ++it;
            continue;
        }
        if (announced->getEventType() == LocalEventEntity::Add)
            added.push_back(announced->getSourcePath());
        index_.erase(key(announced->getSourcePath(), announced->getEventType()));
        it = order_.erase(it);
    }
    return added;
}

QList<counter_announcements::entry> counter_announcements::copies() const
{
    QList<entry> out;
    out.reserve(static_cast<int>(order_.size()));
    for (const entry& announced : order_)
        out.append(entry(new LocalEventEntity(*announced)));
    return out;
}
