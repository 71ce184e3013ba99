/*
 * Narrows down the window starts worth looking up in a signature table. window_key_bytes() turns
 * file bytes into key bytes, the constructor marks the table's keys in a bit array, and
 * candidates() lists the offsets whose bit is set. A hit is only a possibility, since keys that
 * agree in the 19 tested bits share a bit; a miss is certain.
 */
#include "transfer/keyfilter.h"

#include "transfer/signaturetable.h"

void window_key_bytes(const unsigned char* data, std::size_t count, unsigned char* out)
{
    // Wide XORs over all offsets at once cost far less than a key per start.
    typedef unsigned char wide __attribute__((vector_size(16)));
    std::size_t p = 0;
    // The furthest load ends at p + 28 + 16, within the count + 28 bytes required of data.
    for (; p + sizeof(wide) <= count; p += sizeof(wide)) {
        wide x;
        __builtin_memcpy(&x, data + p, sizeof x);
#pragma GCC unroll 8
        for (int k = 1; k < 8; ++k) {
            wide w;
            __builtin_memcpy(&w, data + p + 4 * k, sizeof w);
            x ^= w;
        }
        __builtin_memcpy(out + p, &x, sizeof x);
    }
    for (; p < count; ++p) {
        unsigned char x = 0;
        for (int k = 0; k < 8; ++k)
            x ^= data[p + 4 * k];
        out[p] = x;
    }
}

key_prefilter::key_prefilter(const signaturetable& table) : words_(std::size_t{1} << (32 - word_shift), 0)
{
    table.for_each([this](std::uint32_t key, const filepart&) {
        // Key 0x12345678 swaps to 0x78563412, which gives word 0x1E15 (v >> 18) and bit 18 (v &
        // 31).
        const std::uint32_t v = __builtin_bswap32(key);
        words_[v >> word_shift] |= std::uint32_t{1} << (v & 31);
    });
}

std::size_t key_prefilter::candidates(const unsigned char* bytes, std::size_t count, std::uint32_t* out) const
{
    std::size_t n = 0;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint32_t any = 0;
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k)
            any |= shifted(swapped_key(bytes + i + k));
        // Bits above the lowest belong to other keys and are ignored; eight misses cost a single
        // branch.
        if ((any & 1) == 0)
            continue;
        for (std::size_t k = i; k < i + 8; ++k)
            if (may_hold(bytes + k))
                out[n++] = static_cast<std::uint32_t>(k);
    }
    for (; i < count; ++i)
        if (may_hold(bytes + i))
            out[n++] = static_cast<std::uint32_t>(i);
    return n;
}
