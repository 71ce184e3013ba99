#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class signaturetable;

// Byte j of a window's XOR key is the XOR of the window's bytes j, 4 + j,
// ..., 28 + j. Writes that "key byte" for each of the `count` offsets from
// `data` on; `data` must hold count + 28 bytes. The key of the start at i is
// out[i..i+3] read big-endian.
void window_key_bytes(const unsigned char* data, std::size_t count, unsigned char* out);

// Window starts whose key may be in a signature table: one bit per value of
// 19 bits of the key (5 pick the bit, 14 the word), set when some key of the
// table has them. The 64 KiB table stays in the first-level cache and most
// starts of a file are passed over on it alone.
class key_prefilter
{
public:
    explicit key_prefilter(const signaturetable& table);

    // The start whose key bytes are at `bytes` may hold a key of the table.
    bool may_hold(const unsigned char* bytes) const { return (shifted(swapped_key(bytes)) & 1) != 0; }
    // Writes into `out` (room for `count`) every offset i < count, ascending,
    // whose start may hold a key; returns how many. `bytes` holds the key
    // bytes of count + 3 starts.
    std::size_t candidates(const unsigned char* bytes, std::size_t count, std::uint32_t* out) const;

private:
    // The key bytes of a start as one little-endian word: the key byte-swapped.
    static std::uint32_t swapped_key(const unsigned char* bytes)
    {
        return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
               (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    }
    // The key's bit in the lowest place, other bits above it.
    std::uint32_t shifted(std::uint32_t v) const { return words_[v >> word_shift] >> (v & 31); }

    // The word of a key: the 14 high bits of the swapped key.
    static constexpr unsigned word_shift = 18;

    std::vector<std::uint32_t> words_;
};
