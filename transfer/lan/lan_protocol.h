#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Datagrams of the LAN block exchange. Peers on other machines speak this
// layout: keep every offset and length as they are.
namespace lan {

using datagram = std::vector<unsigned char>;

constexpr std::size_t header_length = 8;
constexpr std::size_t im_here_length = 9;
constexpr std::size_t ask_blocks_length = 27;
constexpr std::size_t give_block_prefix = 27;
constexpr std::size_t give_block_max_data = 1273;
constexpr std::size_t largest_datagram = give_block_prefix + give_block_max_data; // 1,300
constexpr std::size_t receive_buffer_length = 2048;

constexpr unsigned char kind_im_here = 1;
constexpr unsigned char kind_ask_blocks = 2;
constexpr unsigned char kind_give_block = 3;

constexpr std::uint64_t master_block_size = 1048576;
constexpr std::uint64_t sub_block_size = 65536;
constexpr unsigned int sub_blocks_per_master = 16;

constexpr std::uint32_t hash_seed = 0x2f6b1c3dU;

std::uint32_t murmur3_x86_32(const void* data, std::size_t length, std::uint32_t seed);

// Group hash then instance hash, each least significant byte first.
using header_bytes = std::array<unsigned char, header_length>;
header_bytes make_header(const std::string& group, const std::string& instance);

// A datagram of another member of the same group.
bool check_header(const header_bytes& own, const unsigned char* buffer, std::size_t length);

bool tag_copies_match(const unsigned char* buffer);

struct ask_fields
{
    std::uint32_t file_id = 0;
    std::uint32_t master_index = 0;
    std::uint16_t wanted = 0;
};

struct give_fields
{
    std::uint32_t file_id = 0;
    std::uint32_t sub_block = 0;
    std::uint16_t offset = 0;
    const unsigned char* piece = nullptr;
    std::size_t piece_length = 0;
};

datagram build_who_is_there(const header_bytes& header);
datagram build_im_here(const header_bytes& header);
datagram build_ask_blocks(const header_bytes& header, const ask_fields& ask);
datagram build_give_block(const header_bytes& header, std::uint32_t file_id, std::uint32_t sub_block,
                          std::uint16_t offset, const unsigned char* piece, std::size_t piece_length);

// Every give-block of one sub-block, cut at 1,273-byte offsets.
std::vector<datagram> split_sub_block(const header_bytes& header, std::uint32_t file_id,
                                      std::uint32_t sub_block, const unsigned char* data, std::size_t length);

// Field readers; the caller has checked the length.
ask_fields read_ask(const unsigned char* buffer);
give_fields read_give(const unsigned char* buffer, std::size_t length);

} // namespace lan
