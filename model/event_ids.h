#pragma once

// The ids of the platform's event stream as the client takes them: the
// stream, the stored event numbers and the listener's cursor all read them
// through here, so they agree on what is an id.

#include <limits>
#include <string>

namespace event_ids {

// The largest id taken: the cursor goes one past the last event read, and
// that must still be a signed 64-bit number.
constexpr long long max_event_id = std::numeric_limits<long long>::max() - 1;

// An event id from the stream: 1 up to the largest taken.
constexpr bool acceptable(long long id)
{
    return id > 0 && id <= max_event_id;
}

// A stored event number (decimal digits, 0 allowed: the "nothing yet" row);
// false for a sign, other characters, or a value past the largest id.
bool read_stored(const std::string& text, long long& id);

} // namespace event_ids
