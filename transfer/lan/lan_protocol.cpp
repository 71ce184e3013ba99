/*
 * Turns the messages of the LAN exchange into bytes and back. Each builder starts from the
 * eight-byte header that make_header computed and writes its fields at fixed offsets; the readers
 * take them from the same offsets. A receiver runs check_header first, and the length and the kind
 * byte at offset 8 then decide how the rest is read. Builders return buffers of their own, while
 * read_give returns a view into the received one.
 */
#include "transfer/lan/lan_protocol.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/miscmethods.h"

#include <algorithm>
#include <cstring>

namespace lan {

namespace {

// r must stay between 1 and 31, since shifting a 32-bit value by 32 is undefined. The hash below
// passes 13 and 15.
std::uint32_t rotl32(std::uint32_t x, int r)
{
    return (x << r) | (x >> (32 - r));
}

// Shifting instead of copying memory fixes the order on every host: 0x01020304 goes out as 04 03
// 02 01.
void put_le32(std::uint32_t value, unsigned char* out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xffU);
}

// length must be at least the eight bytes of the header, or the copy would run past the end. The
// rest is zero until a builder fills it.
datagram with_header(const header_bytes& header, std::size_t length)
{
    datagram out(length, 0);
    std::copy(header.begin(), header.end(), out.begin());
    return out;
}

// Writes the same four random bytes at offsets 13 and 17, which is the equality tag_copies_match
// tests. The buffer needs at least 21 bytes.
void put_tag(unsigned char* buffer)
{
    unsigned char tag[4];
    miscmethods::generate_random_array(tag, sizeof tag);
    std::memcpy(buffer + 13, tag, 4);
    std::memcpy(buffer + 17, tag, 4);
}

} // namespace

std::uint32_t murmur3_x86_32(const void* data, std::size_t length, std::uint32_t seed)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::size_t blocks = length / 4;
    std::uint32_t h = seed;
    const std::uint32_t c1 = 0xcc9e2d51U;
    const std::uint32_t c2 = 0x1b873593U;
    for (std::size_t i = 0; i < blocks; ++i) {
        // Assembled byte by byte, so the result does not depend on the host's byte order and data
        // needs no alignment.
        std::uint32_t k = static_cast<std::uint32_t>(bytes[i * 4]) |
                          (static_cast<std::uint32_t>(bytes[i * 4 + 1]) << 8) |
                          (static_cast<std::uint32_t>(bytes[i * 4 + 2]) << 16) |
                          (static_cast<std::uint32_t>(bytes[i * 4 + 3]) << 24);
        k *= c1;
        k = rotl32(k, 15);
        k *= c2;
        h ^= k;
        h = rotl32(h, 13);
        h = h * 5 + 0xe6546b64U;
    }
    const unsigned char* tail = bytes + blocks * 4;
    std::uint32_t k1 = 0;
    // Takes the one to three bytes left after the whole blocks. With length 7 the loop uses four
    // bytes and case 3 falls through to fold in the other three.
    switch (length & 3U) {
    case 3:
        k1 ^= static_cast<std::uint32_t>(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k1 ^= static_cast<std::uint32_t>(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k1 ^= tail[0];
        k1 *= c1;
        k1 = rotl32(k1, 15);
        k1 *= c2;
        h ^= k1;
        break;
    default:
        break;
    }
    // The inputs 61 and 61 00 give the same k1, so only the length tells them apart here.
    h ^= static_cast<std::uint32_t>(length);
    h ^= h >> 16;
    h *= 0x85ebca6bU;
    h ^= h >> 13;
    h *= 0xc2b2ae35U;
    h ^= h >> 16;
    return h;
}

header_bytes make_header(const std::string& group, const std::string& instance)
{
    header_bytes header{};
    put_le32(murmur3_x86_32(group.data(), group.size(), hash_seed), header.data());
    put_le32(murmur3_x86_32(instance.data(), instance.size(), hash_seed), header.data() + 4);
    return header;
}

// Bytes 0 to 3 must equal our group hash and bytes 4 to 7 must differ from our instance hash. The
// second test drops our own datagrams, which multicast loopback and broadcast hand back to us.
bool check_header(const header_bytes& own, const unsigned char* buffer, std::size_t length)
{
    if (buffer == nullptr || length < header_length)
        return false;
    if (!std::equal(own.begin(), own.begin() + 4, buffer))
        return false;
    return !std::equal(own.begin() + 4, own.end(), buffer + 4);
}

bool tag_copies_match(const unsigned char* buffer)
{
    return std::memcmp(buffer + 13, buffer + 17, 4) == 0;
}

datagram build_who_is_there(const header_bytes& header)
{
    return with_header(header, header_length);
}

datagram build_im_here(const header_bytes& header)
{
    datagram out = with_header(header, im_here_length);
    out[8] = kind_im_here;
    return out;
}

// Kind at 8, file id at 9, the doubled tag from 13 to 20, master block at 21 and the 16-bit wanted
// field at 25 add up to 27 bytes.
datagram build_ask_blocks(const header_bytes& header, const ask_fields& ask)
{
    datagram out = with_header(header, ask_blocks_length);
    out[8] = kind_ask_blocks;
    conversions::uint32_to_array(ask.file_id, out.data() + 9);
    put_tag(out.data());
    conversions::uint32_to_array(ask.master_index, out.data() + 21);
    conversions::uint16_to_array(ask.wanted, out.data() + 25);
    return out;
}

// The piece is copied, so the caller's buffer is free once this returns. Its length is not
// checked: above 1,273 bytes the datagram would exceed largest_datagram and receivers would drop
// it.
datagram build_give_block(const header_bytes& header, std::uint32_t file_id, std::uint32_t sub_block,
                          std::uint16_t offset, const unsigned char* piece, std::size_t piece_length)
{
    datagram out = with_header(header, give_block_prefix + piece_length);
    out[8] = kind_give_block;
    conversions::uint32_to_array(file_id, out.data() + 9);
    put_tag(out.data());
    conversions::uint32_to_array(sub_block, out.data() + 21);
    conversions::uint16_to_array(offset, out.data() + 25);
    std::copy(piece, piece + piece_length, out.begin() + give_block_prefix);
    return out;
}

std::vector<datagram> split_sub_block(const header_bytes& header, std::uint32_t file_id,
                                      std::uint32_t sub_block, const unsigned char* data, std::size_t length)
{
    std::vector<datagram> out;
    // Offsets travel in 16 bits: nothing beyond one sub-block is ever cut.
    length = std::min<std::size_t>(length, sub_block_size);
    // A full sub-block of 65,536 bytes gives 52 datagrams: 51 of 1,273 bytes and a last one of 613
    // at offset 64,923. Zero length gives an empty list.
    for (std::size_t offset = 0; offset < length; offset += give_block_max_data) {
        const std::size_t piece = std::min(give_block_max_data, length - offset);
        out.push_back(build_give_block(header, file_id, sub_block, static_cast<std::uint16_t>(offset),
                                       data + offset, piece));
    }
    return out;
}

ask_fields read_ask(const unsigned char* buffer)
{
    ask_fields ask;
    ask.file_id = conversions::array_to_uint32(buffer + 9);
    ask.master_index = conversions::array_to_uint32(buffer + 21);
    ask.wanted = conversions::array_to_uint16(buffer + 25);
    return ask;
}

// piece points into buffer and is valid only as long as that is. A datagram that ends at the
// prefix gets length 0, where a plain subtraction on a shorter one would wrap.
give_fields read_give(const unsigned char* buffer, std::size_t length)
{
    give_fields give;
    give.file_id = conversions::array_to_uint32(buffer + 9);
    give.sub_block = conversions::array_to_uint32(buffer + 21);
    give.offset = conversions::array_to_uint16(buffer + 25);
    give.piece = buffer + give_block_prefix;
    give.piece_length = length > give_block_prefix ? length - give_block_prefix : 0;
    return give;
}

} // namespace lan
