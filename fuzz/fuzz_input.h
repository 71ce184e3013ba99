#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Helpers shared by the harnesses: the fuzzer's bytes as text and as fields.
namespace fuzzinput {

inline std::string text(const std::uint8_t* data, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The input cut at each `separator` (the last field may be empty).
inline std::vector<std::string> fields(const std::string& input, char separator, std::size_t at_most)
{
    std::vector<std::string> out;
    std::string::size_type start = 0;
    while (out.size() + 1 < at_most) {
        const std::string::size_type end = input.find(separator, start);
        if (end == std::string::npos)
            break;
        out.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    out.push_back(input.substr(start));
    return out;
}

} // namespace fuzzinput

// Stops the run on a broken invariant, so the fuzzer records the input.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            __builtin_trap();                                                                                \
    } while (0)
