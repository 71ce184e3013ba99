/*
 * Keeps announcements in a list for their order, a hash index of list iterators for lookup, and a
 * heap of times for expiry. Adding and erasing keep list and index in step, while outdated heap
 * entries stay until expire() pops them and checks them against the index.
 */
#include "engine/counter_announcements.h"

#include <algorithm>

// Type value 1 with "/a/b" gives "1|/a/b". The type takes exactly one character, so a '|' inside
// the path cannot make two keys collide.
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
    std::string k = key(announced->getSourcePath(), announced->getEventType());
    // The end iterator is a placeholder, letting one lookup serve both cases; a new key gets its
    // real position below.
    const auto placed = index_.emplace(k, order_.end());
    times_.push(dated{static_cast<std::int64_t>(announced->getTime()), std::move(k)});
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
        release();
    return true;
}

std::vector<std::string> counter_announcements::expire(std::int64_t now, std::int64_t lifetime)
{
    std::vector<std::string> added;
    // With a lifetime of 500, a file announced at 100 and again at 900 has two heap entries. At
    // 1000 the first is popped, but the announcement's own time is 900, so it stands until after
    // 1400.
    while (!times_.empty() && now - times_.top().time > lifetime) {
        const auto found = index_.find(times_.top().key);
        times_.pop();
        if (found == index_.end())
            continue;
        const entry& announced = *found->second;
        // Announced again (or its time moved) since: a later entry stands for it.
        if (now - static_cast<std::int64_t>(announced->getTime()) <= lifetime)
            continue;
        if (announced->getEventType() == LocalEventEntity::Add)
            added.push_back(announced->getSourcePath());
        order_.erase(found->second);
        index_.erase(found);
    }
    if (order_.empty())
        release();
    return added;
}

void counter_announcements::release()
{
    // A first synchronisation announces every file it writes: the table and
    // the queue of times keep the size of that burst until freed.
    index_ = decltype(index_)();
    // Replaced by a new object, as a priority_queue has no clear().
    times_ = decltype(times_)();
}

QList<counter_announcements::entry> counter_announcements::copies() const
{
    QList<entry> out;
    out.reserve(static_cast<int>(order_.size()));
    // New entities, unlike find(), which hands out the standing one.
    for (const entry& announced : order_)
        out.append(entry(new LocalEventEntity(*announced)));
    return out;
}
