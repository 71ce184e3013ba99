/*
 * Computes eight MD5 digests side by side with AVX2, each vector holding the same 32-bit word of
 * eight messages. Input is transposed from one row per message into one vector per word, run
 * through the 64 steps of MD5 and added to the running state; finishing feeds one more block with
 * the padding. The state is kept in plain arrays between calls and loaded into vectors only while
 * blocks are processed. Builds without x86-64 and GNU extensions get stubs, and available() tells
 * the caller which case applies.
 */
#include "transfer/md5lanes.h"

#include "MiscClasses/conversions.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define RUVED_MD5_LANES 1
#endif

namespace md5lanes {

#ifdef RUVED_MD5_LANES
namespace {

// One constant per step, indexed by round * 16 plus the step within the round.
constexpr std::uint32_t sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Each round has four rotation amounts, used in turn and repeated every four steps.
constexpr int shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

struct state
{
    __m256i a, b, c, d;
};

// AVX2 has no 32-bit rotate, so two shifts are combined. The amount is a template argument because
// the shifts are meant to take constants. The target attribute lets this function use AVX2 without
// the whole program being built for it, which is why available() must be asked first.
template <int s> __attribute__((target("avx2"))) inline __m256i rotate(__m256i x)
{
    return _mm256_or_si256(_mm256_slli_epi32(x, s), _mm256_srli_epi32(x, 32 - s));
}

// Word j of every lane's 64-byte block into words[j].
__attribute__((target("avx2"))) inline void transpose8(const unsigned char* const rows[lanes], std::size_t at,
                                                       __m256i words[8])
{
    __m256i r[8];
    for (int l = 0; l < lanes; ++l)
        r[l] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[l] + at));
    // The unpacks work within each 128-bit half. After both rounds u0 holds word 0 of lanes 0 to 3
    // in its low half and word 4 of the same lanes in its high half; u4 holds the same for lanes 4
    // to 7.
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    // Selector 0x20 joins the low halves and 0x31 the high ones, so u0 and u4 give word 0 of the
    // eight lanes here and word 4 further down.
    words[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    words[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    words[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    words[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    words[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    words[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    words[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    words[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// One MD5 step in eight lanes. The round is a template argument, so the choice of function is
// settled at compile time. Round 0 picks bits of c where b is set and of d elsewhere, written with
// one operation fewer than the textbook form; the all-ones vector in the last branch serves as a
// NOT.
template <int round, int s>
__attribute__((target("avx2"))) inline void step(__m256i& a, __m256i b, __m256i c, __m256i d, __m256i word,
                                                 std::uint32_t sine)
{
    __m256i f;
    if (round == 0)
        f = _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)));
    else if (round == 1)
        f = _mm256_xor_si256(c, _mm256_and_si256(d, _mm256_xor_si256(b, c)));
    else if (round == 2)
        f = _mm256_xor_si256(_mm256_xor_si256(b, c), d);
    else
        f = _mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, _mm256_set1_epi32(-1))));
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(a, f),
                                         _mm256_add_epi32(word, _mm256_set1_epi32(static_cast<int>(sine))));
    a = _mm256_add_epi32(b, rotate<s>(sum));
}

// Four steps of one round, the words picked by `first` and `stride` (mod 16).
template <int round, int first, int stride>
__attribute__((target("avx2"))) inline void four_steps(state& st, const __m256i m[16], int i)
{
    constexpr int s0 = shifts[round][0], s1 = shifts[round][1], s2 = shifts[round][2], s3 = shifts[round][3];
    const int base = round * 16 + i;
    // Rather than moving the four words after each step, the calls rotate their roles, and after
    // four steps each is back in place. In round 1 (first 1, stride 5) the first group reads words
    // 1, 6, 11 and 0, the last being 16 & 15.
    step<round, s0>(st.a, st.b, st.c, st.d, m[(first + stride * i) & 15], sines[base]);
    step<round, s1>(st.d, st.a, st.b, st.c, m[(first + stride * (i + 1)) & 15], sines[base + 1]);
    step<round, s2>(st.c, st.d, st.a, st.b, m[(first + stride * (i + 2)) & 15], sines[base + 2]);
    step<round, s3>(st.b, st.c, st.d, st.a, m[(first + stride * (i + 3)) & 15], sines[base + 3]);
}

__attribute__((target("avx2"))) void block(state& st, const __m256i m[16])
{
    // MD5 adds the state from before the block to the result, so it has to be saved before the
    // steps overwrite it.
    const state start = st;
#pragma GCC unroll 4
    for (int i = 0; i < 16; i += 4)
        four_steps<0, 0, 1>(st, m, i);
#pragma GCC unroll 4
    for (int i = 0; i < 16; i += 4)
        four_steps<1, 1, 5>(st, m, i);
#pragma GCC unroll 4
    for (int i = 0; i < 16; i += 4)
        four_steps<2, 5, 3>(st, m, i);
#pragma GCC unroll 4
    for (int i = 0; i < 16; i += 4)
        four_steps<3, 0, 7>(st, m, i);
    st.a = _mm256_add_epi32(st.a, start.a);
    st.b = _mm256_add_epi32(st.b, start.b);
    st.c = _mm256_add_epi32(st.c, start.c);
    st.d = _mm256_add_epi32(st.d, start.d);
}

// Reads in whole 64-byte blocks, so a length that is not a multiple of 64 would run past the end
// of the pieces. A length of zero leaves the state as it was.
__attribute__((target("avx2"))) void add_blocks(std::uint32_t words[4][lanes],
                                                const unsigned char* const pieces[lanes], std::size_t length)
{
    state st{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words[0])),
             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words[1])),
             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words[2])),
             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words[3]))};
    __m256i m[16];
    for (std::size_t at = 0; at < length; at += 64) {
        // A block is 16 words, fetched as two 8 by 8 squares of 32 bytes per lane. The bytes need
        // no swapping, as x86 and MD5 are both little-endian.
        transpose8(pieces, at, m);
        transpose8(pieces, at + 32, m + 8);
        block(st, m);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[0]), st.a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[1]), st.b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[2]), st.c);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[3]), st.d);
}

} // namespace

bool available()
{
    // The processor is asked once; later calls return the stored answer.
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

running::running()
{
    // The four starting words of MD5, the same in each lane.
    const std::uint32_t start[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (int w = 0; w < 4; ++w)
        for (int l = 0; l < lanes; ++l)
            state_[w][l] = start[w];
}

void running::add(const unsigned char* const pieces[lanes], std::size_t length)
{
    add_blocks(state_, pieces, length);
}

// total must be the number of bytes already fed to each lane. The padding goes into state_ itself,
// so the object cannot be fed further or finished again afterwards.
void running::finish(std::uint64_t total, std::string out[lanes])
{
    // The padding of a length that is a multiple of 64 is one block of its
    // own, the same in every lane.
    unsigned char padding[64] = {0x80};
    // The length goes in as bits, lowest byte first: 64 bytes are 512 bits, or 0x200, which puts
    // 0x00 at position 56 and 0x02 at 57.
    const std::uint64_t bits = total * 8;
    for (int k = 0; k < 8; ++k)
        padding[56 + k] = static_cast<unsigned char>(bits >> (8 * k));
    const unsigned char* pieces[lanes];
    for (auto& piece : pieces)
        piece = padding;
    add_blocks(state_, pieces, sizeof padding);
    for (int l = 0; l < lanes; ++l) {
        unsigned char digest[16];
        for (int w = 0; w < 4; ++w)
            for (int k = 0; k < 4; ++k)
                digest[4 * w + k] = static_cast<unsigned char>(state_[w][l] >> (8 * k));
        out[l] = conversions::array_to_hex_string(digest, sizeof digest);
    }
}

void digest(const unsigned char* const messages[lanes], std::size_t length, std::string out[lanes])
{
    // The object's name hides the constant of the same name for the rest of this body.
    running lanes;
    lanes.add(messages, length);
    lanes.finish(length, out);
}

#else

// Never called where available() is false.
bool available()
{
    return false;
}

running::running() : state_{} {}
void running::add(const unsigned char* const[lanes], std::size_t) {}
// The stubs leave out untouched, so a caller that did not ask available() first would get no
// digests and no error.
void running::finish(std::uint64_t, std::string[lanes]) {}
void digest(const unsigned char* const[lanes], std::size_t, std::string[lanes]) {}

#endif

} // namespace md5lanes
