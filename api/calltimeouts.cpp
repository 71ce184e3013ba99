#include "api/calltimeouts.h"

#include <algorithm>
#include <mutex>

namespace calltimeouts {

namespace {

struct setting
{
    std::mutex mutex;
    values chosen;
    bool installed = false;
};

setting& held()
{
    static setting instance;
    return instance;
}

} // namespace

values capped(unsigned int seconds)
{
    const unsigned int first = std::max(1u, seconds);
    const values defaults;
    values chosen;
    chosen.listing_first = std::min(defaults.listing_first, first);
    chosen.listing_step = std::min(defaults.listing_step, first);
    chosen.listing_most = std::min<unsigned int>(defaults.listing_most, 2 * first);
    chosen.request_first = std::min(defaults.request_first, first);
    chosen.request_step = std::min(defaults.request_step, first);
    chosen.request_most = std::min<unsigned int>(defaults.request_most, 2 * first);
    chosen.transfer = std::min(defaults.transfer, first);
    chosen.idle_deadline = std::min(defaults.idle_deadline, first);
    return chosen;
}

values current()
{
    std::lock_guard<std::mutex> lock(held().mutex);
    return held().chosen;
}

void install(const values& chosen)
{
    std::lock_guard<std::mutex> lock(held().mutex);
    held().chosen = chosen;
    held().installed = true;
}

bool installed()
{
    std::lock_guard<std::mutex> lock(held().mutex);
    return held().installed;
}

void reset()
{
    std::lock_guard<std::mutex> lock(held().mutex);
    held().chosen = values();
    held().installed = false;
}

} // namespace calltimeouts
