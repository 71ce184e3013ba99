#pragma once

#include "engine/LocalEventEntity.h"

#include <QList>
#include <QSharedPointer>
#include <cstdint>
#include <list>
#include <queue>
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
    void release();

    struct dated
    {
        std::int64_t time;
        std::string key;
        bool operator>(const dated& other) const { return time > other.time; }
    };

    std::list<entry> order_;
    std::unordered_map<std::string, std::list<entry>::iterator> index_;
    // Each announcement's time, oldest on top, so that expiry looks only at
    // those that expire: a first synchronisation announces thousands of files
    // within the lifetime. Kept as announced; an entry whose announcement
    // went or was announced again since is passed over.
    std::priority_queue<dated, std::vector<dated>, std::greater<dated>> times_;
};
