/*
 * Pins the bytes that members exchange: the hash, the 8-byte header, the ask and give datagrams
 * and the test that admits a header. Datagrams are built and read back in memory, without sockets.
 * Fixed offsets are checked beside the round trip, since a builder and a reader that were wrong in
 * the same way would still agree with each other.
 */
#include "MiscClasses/conversions.h"
#include "transfer/lan/lan_protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace RUVED_UNITY_ID {

namespace {

TEST(LanProtocol, MurmurHashMatchesTheReferenceValues)
{
    EXPECT_EQ(0u, lan::murmur3_x86_32("", 0, 0));
    EXPECT_EQ(0x514e28b7u, lan::murmur3_x86_32("", 0, 1));
    EXPECT_EQ(0x248bfa47u, lan::murmur3_x86_32("hello", 5, 0));
    // 43 bytes are ten 4-byte blocks and a tail of three, while "hello" is one block and a tail of
    // one, so different tail lengths are covered.
    EXPECT_EQ(0x2e4ff723u, lan::murmur3_x86_32("The quick brown fox jumps over the lazy dog", 43, 0));
}

// Bytes 0 to 3 hold the group's hash and bytes 4 to 7 the instance's.
TEST(LanProtocol, HeaderCarriesBothHashesLeastSignificantByteFirst)
{
    const lan::header_bytes header = lan::make_header("2.1.25host", "instance");
    const std::uint32_t group = lan::murmur3_x86_32("2.1.25host", 10, lan::hash_seed);
    EXPECT_EQ(group & 0xffu, header[0]);
    EXPECT_EQ(group >> 24, header[3]);
    const std::uint32_t instance = lan::murmur3_x86_32("instance", 8, lan::hash_seed);
    EXPECT_EQ(instance & 0xffu, header[4]);
    EXPECT_EQ(instance >> 24, header[7]);
}

TEST(LanProtocol, AskCarriesItsFieldsBigEndianWithTheTagTwice)
{
    const lan::header_bytes header = lan::make_header("g", "i");
    const lan::datagram ask = lan::build_ask_blocks(header, {0x01020304u, 0x0a0b0c0du, 0x8001u});
    // 8 header bytes, 1 for the kind, 4 for the file id, twice 4 for the tag, 4 for the master
    // index and 2 for the wanted bits make 27.
    ASSERT_EQ(27u, ask.size());
    EXPECT_EQ(2, ask[8]);
    EXPECT_EQ(0x01, ask[9]);
    EXPECT_EQ(0x04, ask[12]);
    EXPECT_EQ(0, std::memcmp(ask.data() + 13, ask.data() + 17, 4));
    EXPECT_EQ(0x0a, ask[21]);
    EXPECT_EQ(0x80, ask[25]);
    EXPECT_EQ(0x01, ask[26]);
    const lan::ask_fields read = lan::read_ask(ask.data());
    EXPECT_EQ(0x01020304u, read.file_id);
    EXPECT_EQ(0x0a0b0c0du, read.master_index);
    EXPECT_EQ(0x8001u, read.wanted);
}

TEST(LanProtocol, SubBlocksAreCutIntoPiecesOf1273Bytes)
{
    const lan::header_bytes header = lan::make_header("g", "i");
    std::vector<unsigned char> data(65536, 7);
    const auto full = lan::split_sub_block(header, 9, 48, data.data(), data.size());
    // 65536 = 51 * 1273 + 613, so the 52nd piece starts at 64923 and carries 613 bytes. With 27
    // bytes in front, a full piece makes a datagram of 1300.
    ASSERT_EQ(52u, full.size());
    EXPECT_EQ(1300u, full.front().size());
    EXPECT_EQ(27u + 613u, full.back().size());
    EXPECT_EQ(64923u, lan::read_give(full.back().data(), full.back().size()).offset);
    const auto small = lan::split_sub_block(header, 9, 48, data.data(), 613);
    ASSERT_EQ(1u, small.size());
    EXPECT_EQ(640u, small.front().size());
    const lan::give_fields give = lan::read_give(small.front().data(), small.front().size());
    EXPECT_EQ(9u, give.file_id);
    EXPECT_EQ(48u, give.sub_block);
    EXPECT_EQ(613u, give.piece_length);
    // Every give-block draws its own tag.
    EXPECT_NE(0, std::memcmp(full[0].data() + 13, full[1].data() + 13, 4));
}

TEST(LanProtocol, HeaderTestRejectsShortForeignAndOwnDatagrams)
{
    const lan::header_bytes own = lan::make_header("group", "me");
    const lan::header_bytes other = lan::make_header("group", "other");
    const lan::header_bytes foreign = lan::make_header("group2", "other");
    // Eight bytes are the shortest accepted length; the group must match and the instance must
    // differ.
    EXPECT_TRUE(lan::check_header(own, other.data(), 8));
    EXPECT_FALSE(lan::check_header(own, other.data(), 7));
    EXPECT_FALSE(lan::check_header(own, foreign.data(), 8));
    EXPECT_FALSE(lan::check_header(own, own.data(), 8));
}

} // namespace

} // namespace RUVED_UNITY_ID
