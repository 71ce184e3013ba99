/*
 * Sets a body string's capacity before data arrives, from the announced length limited to
 * reserve_cap.
 */
#include "http/receive_buffer.h"

#include <algorithm>

void receive_buffer::reserve_for(long long announced, std::string& body)
{
    if (announced <= 0)
        return;
    const std::size_t wanted = std::min(static_cast<std::size_t>(announced), reserve_cap);
    if (wanted > body.capacity())
        body.reserve(wanted);
}
