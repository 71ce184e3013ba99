/*
 * Builds the number digit by digit and gives up at the first character that is no digit or would
 * pass the limit.
 */
#include "app/maintenance/strictnumber.h"

namespace strictnumber {

std::optional<std::uint64_t> read(const std::string& text, std::uint64_t largest)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so value cannot overflow. With largest 25 and value 2, digit
        // 5 passes since (25 - 5) / 10 is 2, and digit 6 fails since (25 - 6) / 10 is 1.
        if (digit > largest || value > (largest - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace strictnumber
