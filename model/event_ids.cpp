/*
 * Parses a stored event number digit by digit, setting id only when the whole text is valid.
 */
#include "model/event_ids.h"

namespace event_ids {

bool read_stored(const std::string& text, long long& id)
{
    // Nineteen digits stay below 10^19, which an unsigned 64-bit number holds, so the sum cannot
    // wrap before the range check.
    if (text.empty() || text.size() > 19)
        return false;
    unsigned long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned long long>(c - '0');
    }
    if (value > static_cast<unsigned long long>(max_event_id))
        return false;
    id = static_cast<long long>(value);
    return true;
}

} // namespace event_ids
