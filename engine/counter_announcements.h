#pragma once

#include "engine/LocalEventEntity.h"

#include <QList>
#include <QSharedPointer>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

// The client's announced own disk changes, at most one per path and type,
// in the order announced. Found by path and type without a walk over the
// others: a first synchronisation announces every file it writes, and each
// watcher event and each download looks them up.
class counter_announcements
{
public:
    using entry = QSharedPointer<LocalEventEntity>;

    // The standing announcement of the same path and type, else null.
    entry find(const std::string& path, LocalEventEntity::EventType type) const;
    // Recorded, or the standing one of the same path and type lives from
    // the new one's time (announced again); true when recorded.
    bool add(const entry& announced);
    // Forgets the announcement of the path and type (of that task when
    // `task` is given); false when none stood.
    bool erase(const std::string& path, LocalEventEntity::EventType type, const int* task = nullptr);
    // Forgets those announced longer than `lifetime` ms before `now`; the
    // paths of the additions among them are returned.
    std::vector<std::string> expire(std::int64_t now, std::int64_t lifetime);
    // Copies, in the order announced.
    QList<entry> copies() const;
    bool empty() const { return order_.empty(); }

private:
    static std::string key(const std::string& path, LocalEventEntity::EventType type);

    std::list<entry> order_;
    std::unordered_map<std::string, std::list<entry>::iterator> index_;
    // No announcement is older: the walk for expired ones is skipped until
    // this one could have expired.
    std::int64_t oldest_ = INT64_MAX;
};
