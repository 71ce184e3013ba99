#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The MD5 of eight messages of the same length at once, one per 32-bit lane
// of the processor's vector unit: the master blocks of a file are digested
// side by side, at a fraction of the cost of one after the other.
namespace md5lanes {

constexpr int lanes = 8;

// True when the processor can run the lanes (AVX2).
bool available();

// Eight digests fed piece by piece: the same number of bytes to each lane
// every time.
class running
{
public:
    running();
    // The next `length` bytes of each lane, at pieces[0..7]; `length` must be
    // a multiple of 64.
    void add(const unsigned char* const pieces[lanes], std::size_t length);
    // The digests of the lanes, each of `total` bytes in all, into out[0..7].
    void finish(std::uint64_t total, std::string out[lanes]);

private:
    std::uint32_t state_[4][lanes]; // a, b, c, d of each lane
};

// Digests of the `lanes` messages of `length` bytes at messages[0..7], as 32
// lower-case hexadecimal digits each, into out[0..7]. `length` must be a
// multiple of 64. Call these only when available().
void digest(const unsigned char* const messages[lanes], std::size_t length, std::string out[lanes]);

} // namespace md5lanes
