/*
 * Keeps each created id in two structures under one mutex: a map per kind for the lookup, and a
 * queue in recording order for the expiry. Recording and taking a report both drop expired entries
 * first, so a report that comes too late finds nothing.
 */
#include "model/own_creations.h"

own_creations::own_creations(clock now) : now_(std::move(now)) {}

own_creations* own_creations::get_instance()
{
    static own_creations instance;
    return &instance;
}

void own_creations::record(kind what, long long id)
{
    if (id <= 0)
        return;
    const std::int64_t now = now_();
    std::lock_guard<std::mutex> lock(mutex_);
    expire(now);
    made_[what][id] = now;
    order_.push_back({now, what, id});
}

bool own_creations::take_report(kind what, long long id)
{
    const std::int64_t now = now_();
    std::lock_guard<std::mutex> lock(mutex_);
    expire(now);
    // The queue keeps its entry; expire later finds no map record for it and just drops it.
    return made_[what].erase(id) != 0;
}

void own_creations::expire(std::int64_t now)
{
    while (!order_.empty() && now - order_.front().when > LIFETIME_MS) {
        const made oldest = order_.front();
        order_.pop_front();
        // Recorded again since: the later record stands.
        const auto found = made_[oldest.what].find(oldest.id);
        if (found != made_[oldest.what].end() && found->second == oldest.when)
            made_[oldest.what].erase(found);
    }
}
