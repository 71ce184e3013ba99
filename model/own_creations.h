#pragma once

#include "MiscClasses/steady_ms.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>

// The folders and files the client itself created on the platform (a new
// local folder or file sent there) whose creation the platform's event
// stream has not reported yet. That report is the echo of the client's own
// change: taken for news from the platform, it would make again on disk
// what the user may have removed meanwhile.
//
// Lock order: the registry's mutex is a leaf.
class own_creations
{
public:
    enum kind
    {
        folder = 0,
        file = 1
    };

    // Long enough for a slow event stream; an entry that no report took by
    // then is forgotten, so that it cannot swallow a later, real one.
    static constexpr std::int64_t LIFETIME_MS = 10 * 60 * 1000;

    using clock = std::function<std::int64_t()>; // milliseconds
    explicit own_creations(clock now = steady_ms);

    static own_creations* get_instance();

    void record(kind what, long long id);
    // The platform reports the creation of that id: true, and forgotten,
    // when the client made it.
    bool take_report(kind what, long long id);

private:
    void expire(std::int64_t now);

    const clock now_;
    std::mutex mutex_;
    struct made
    {
        std::int64_t when;
        kind what;
        long long id;
    };
    // Per kind (folder and file ids may meet): id -> when recorded; and the
    // same in the order recorded, for the expiry.
    std::unordered_map<long long, std::int64_t> made_[2];
    std::deque<made> order_;
};
