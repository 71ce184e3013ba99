// The block upload body, byte for byte.

#include "tests/support/temp_env.h"
#include "tests/transfer/delta_support.h"
#include "transfer/blockintervalsource.h"
#include "transfer/offsetstext.h"
#include "transfer/uploadcache.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using namespace deltatest;

namespace {

// Sixteen different byte values, so a swapped, reversed or dropped byte shows up in the
// comparison. digest_bytes below spells out the same value in binary: change both together.
const std::string digest = "00112233445566778899aabbccddeeff";

// Takes the length from size, since these bodies are full of zero bytes that would end a C string
// early.
std::string bytes_of(const blockrequest* request)
{
    return std::string(reinterpret_cast<const char*>(request->data), request->size);
}

// Builds a string byte by byte, so zeros are kept where a plain literal would be cut at the first
// one. Elements are unsigned int so that character literals and values such as 0xc3 fit in one
// list; only the low eight bits of each are meant to be used.
std::string raw(std::initializer_list<unsigned int> values)
{
    std::string out;
    for (const unsigned int v : values)
        out += static_cast<char>(v);
    return out;
}

const std::string digest_bytes =
    raw({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff});

// Owns the actions put in its list. The destructor frees them even when a failed ASSERT leaves the
// test early; the functions under test are only lent the list.
struct list_owner
{
    blockactionlist list;
    ~list_owner()
    {
        for (blockactionbase* action : list)
            delete action;
    }
};

TEST(BlockBodyTest, NewFileHeaderForAFiveByteName)
{
    // Four characters, one of them two bytes long.
    std::unique_ptr<blockrequest, void (*)(blockrequest*)> header(
        blockshandler::generate_block_request_header(std::int64_t{2}, "caf\xc3\xa9", digest,
                                                     0x0102030405060708ull),
        &free_blockrequest);
    ASSERT_TRUE(header);
    // One kind byte, the first argument as four bytes, the name's length as four, the name, 16
    // digest bytes and the size as eight: 1 + 4 + 4 + 5 + 16 + 8 = 38. Numbers go most significant
    // byte first, and the length counts bytes, so it is 5 for four characters.
    const std::string expected = raw({0x00, 0, 0, 0, 2, 0, 0, 0, 5, 'c', 'a', 'f', 0xc3, 0xa9}) +
                                 digest_bytes + raw({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(38u, header->size);
    // Compared as hex so that a failure prints readable text instead of control bytes.
    EXPECT_EQ(hex(expected), hex(bytes_of(header.get())));
}

TEST(BlockBodyTest, ExistingFileHeader)
{
    std::unique_ptr<blockrequest, void (*)(blockrequest*)> header(
        blockshandler::generate_block_request_header(std::int64_t{0x12345678}, digest, 1048577),
        &free_blockrequest);
    ASSERT_TRUE(header);
    // No name and no name length here, which leaves 1 + 4 + 16 + 8 = 29 bytes. The size 1048577 is
    // 0x100001, hence 0x10, 0, 1 at the end.
    const std::string expected =
        raw({0x01, 0x12, 0x34, 0x56, 0x78}) + digest_bytes + raw({0, 0, 0, 0, 0, 0x10, 0, 1});
    EXPECT_EQ(29u, header->size);
    EXPECT_EQ(hex(expected), hex(bytes_of(header.get())));
}

TEST(BlockBodyTest, HeaderWithAMalformedDigestIsRefused)
{
    EXPECT_EQ(nullptr, blockshandler::generate_block_request_header(std::int64_t{1}, "abc", 1));
}

TEST(BlockBodyTest, CopyCodesAreTheReverseOfTheActionKinds)
{
    list_owner actions;
    actions.list = {new bacopysubblock(0x10000, 7), new bacopymasterblock(0x100000, 3),
                    new baaddblock(5, 4, "")};
    std::unique_ptr<blockrequest, void (*)(blockrequest*)> copies(
        blockshandler::generate_copy_blocks_request(actions.list), &free_blockrequest);
    ASSERT_TRUE(copies);
    // Each copy is 13 bytes: a code, the block number in four bytes, then the target position in
    // eight. The constructors take them the other way round, position first: (0x10000, 7) is
    // written as 7, then 0x10000. The add block leaves nothing in this request.
    const std::string expected =
        raw({0x01, 0, 0, 0, 7, 0, 0, 0, 0, 0, 1, 0, 0}) + raw({0x02, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0x10, 0, 0});
    EXPECT_EQ(hex(expected), hex(bytes_of(copies.get())));
}

TEST(BlockBodyTest, NoCopyRequestWhenTheListStartsWithAnAdd)
{
    list_owner actions;
    actions.list = {new baaddblock(0, 4, ""), new bacopysubblock(0x10000, 7)};
    // A copy follows the add, yet the result is null: copies are expected ahead of adds in the
    // list.
    EXPECT_EQ(nullptr, blockshandler::generate_copy_blocks_request(actions.list));
    EXPECT_EQ(nullptr, blockshandler::generate_copy_blocks_request(blockactionlist()));
}

TEST(BlockBodyTest, OffsetsTextSpacing)
{
    list_owner actions;
    actions.list = {new bacopymasterblock(0, 0), new baaddblock(1048576, 65536, ""),
                    new baaddblock(5000000000ull, 3, "")};
    // The copy action is left out, and 5000000000, which needs more than 32 bits, must be printed
    // whole.
    EXPECT_EQ("{ \"offsets\": [ { \"position\": 1048576, \"length\": 65536 }, { \"position\": 5000000000, "
              "\"length\": 3 } ] }",
              offsetstext::generate_json_from_add_blocks(actions.list));
    EXPECT_EQ("{ \"offsets\": [  ] }", offsetstext::generate_json_from_add_blocks(blockactionlist()));
}

TEST(BlockBodyTest, OffsetsTextReadsBack)
{
    std::unique_ptr<blockactionlist, void (*)(blockactionlist*)> adds(
        offsetstext::generate_add_blocks_from_json(
            "{ \"offsets\": [ { \"position\": 1048576, \"length\": 65536 }, { \"position\": 5000000000, "
            "\"length\": 3 } ] }"),
        &free_action_list);
    ASSERT_TRUE(adds);
    ASSERT_EQ(2u, adds->size());
    // The cast is unchecked; it relies on the reader creating nothing but add blocks.
    const auto* second = static_cast<const baaddblock*>((*adds)[1]);
    EXPECT_EQ(5000000000ull, second->position);
    EXPECT_EQ(3u, second->length);
}

struct bad_offsets
{
    std::string name;
    std::string text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// bad_offsets. Without it a failing case is shown as raw object bytes.
void PrintTo(const bad_offsets& c, std::ostream* out)
{
    *out << c.name;
}

class OffsetsTextRejects : public ::testing::TestWithParam<bad_offsets>
{
};

TEST_P(OffsetsTextRejects, Malformed)
{
    EXPECT_EQ(nullptr, offsetstext::generate_add_blocks_from_json(GetParam().text));
}

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores. 4294967296 is 2^32, the first length that no longer fits and would turn into 0 if
// cut to 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, OffsetsTextRejects,
    ::testing::Values(bad_offsets{"NotJson", "{ \"offsets\": [ "},
                      bad_offsets{"NoArray", "{ \"offsets\": 3 }"},
                      bad_offsets{"EntryNotObject", "{ \"offsets\": [ 3 ] }"},
                      bad_offsets{"MissingLength", "{ \"offsets\": [ { \"position\": 3 } ] }"},
                      bad_offsets{"NegativePosition",
                                  "{ \"offsets\": [ { \"position\": -1, \"length\": 3 } ] }"},
                      bad_offsets{"LengthBeyond32Bits",
                                  "{ \"offsets\": [ { \"position\": 0, \"length\": 4294967296 } ] }"}),
    [](const ::testing::TestParamInfo<bad_offsets>& info) { return info.param.name; });

TEST(BlockBodyTest, AddOf25MiBGivesThreeIntervals)
{
    list_owner actions;
    actions.list = {new baaddblock(7, 26214400, "")};
    std::vector<blockinterval*> intervals = blockshandler::get_intervals_from_add_blocks(actions.list);
    ASSERT_EQ(3u, intervals.size());
    // Both ends are inclusive. With pieces of at most 10485760 bytes the add splits into 10, 10
    // and 5 MiB: the first covers 7 to 10485766, the third starts at 20971527.
    EXPECT_EQ(7u, intervals[0]->start);
    EXPECT_EQ(7u + 10485760 - 1, intervals[0]->end);
    EXPECT_EQ(7u + 20971520, intervals[2]->start);
    EXPECT_EQ(7u + 26214400 - 1, intervals[2]->end);
    // One end marker, a 13-byte prefix for each of the three records, and the data itself.
    EXPECT_EQ(1 + 3 * 13 + 26214400u, blockshandler::data_part_size(intervals));
    free_intervals(intervals);
}

TEST(BlockBodyTest, LongestAddBeyond4GiBDoesNotWrap)
{
    list_owner actions;
    actions.list = {new baaddblock(0x100000000ull, 0xFFFFFFFFu, "")};
    std::vector<blockinterval*> intervals = blockshandler::get_intervals_from_add_blocks(actions.list);
    // Walks the intervals in order: each must start right after the previous end, so a gap, an
    // overlap or a position cut to 32 bits fails at once.
    std::uint64_t cursor = 0x100000000ull;
    for (const blockinterval* interval : intervals) {
        EXPECT_EQ(cursor, interval->start);
        EXPECT_LE(interval->end - interval->start + 1, blockshandler::record_max_length);
        cursor = interval->end + 1;
    }
    // The cursor is one past the last byte, 0x1FFFFFFFF.
    EXPECT_EQ(0x100000000ull + 0xFFFFFFFFull, cursor);
    free_intervals(intervals);
}

TEST(BlockBodyTest, EmptyListGivesHeaderAndEndMarker)
{
    ruvedtest::TempDir dir;
    const std::string path = dir.child("empty");
    ruvedtest::write_file(path, "");
    std::unique_ptr<blockrequest, void (*)(blockrequest*)> header(
        blockshandler::generate_block_request_header(std::int64_t{9}, digest, 0), &free_blockrequest);
    const std::string body = first_body(path, header.get(), nullptr, blockactionlist());
    EXPECT_EQ(hex(bytes_of(header.get()) + "\xff"), hex(body));
}

// A resume whose offset falls 3 bytes into the prefix of the second data
// record sends the rest of that prefix, its data, and the end marker.
TEST(BlockBodyTest, ResumeOffsetInsideARecordPrefix)
{
    ruvedtest::TempDir dir;
    const std::string path = dir.child("f");
    std::string content(128, '\0');
    // Letters repeat every 26 bytes, so data read from a wrong position is noticed: position 100
    // gives "WX", position 5 "FGHI".
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('A' + i % 26);
    ruvedtest::write_file(path, content);
    list_owner actions;
    actions.list = {new baaddblock(5, 4, ""), new baaddblock(100, 2, "")};
    std::vector<blockinterval*> intervals = blockshandler::get_intervals_from_add_blocks(actions.list);

    uploadcache::resume_point point;
    // 29 header bytes, the whole first record (13 + 4 = 17), then 3 bytes of the second prefix.
    ASSERT_TRUE(uploadcache::resume_point_for(29 + 17 + 3, 29, intervals, point));
    EXPECT_EQ(20u, point.offset);
    // The data part is 17 + 15 + 1 = 33 bytes, of which 20 were already received, leaving 13.
    EXPECT_EQ(17u + 15 + 1 - 20, point.remaining);

    const std::string sent = resumed_body(path, point.offset, &intervals, point.remaining);
    // The 3 skipped bytes are the record's code and the top two bytes of its position. Six
    // position bytes and four length bytes remain.
    const std::string expected = raw({0, 0, 0, 0, 0, 100, 0, 0, 0, 2}) + content.substr(100, 2) + "\xff";
    EXPECT_EQ(hex(expected), hex(sent));
    free_intervals(intervals);
}

TEST(BlockBodyTest, ResumeOffsetOutsideTheDataPartIsRefused)
{
    list_owner actions;
    actions.list = {new baaddblock(5, 4, "")};
    std::vector<blockinterval*> intervals = blockshandler::get_intervals_from_add_blocks(actions.list);
    uploadcache::resume_point point;
    EXPECT_FALSE(uploadcache::resume_point_for(28, 29, intervals, point))
        << "fewer bytes than the header cache";
    // The data part is 13 + 4 + 1 = 18 bytes, so this offset leaves nothing to send and is
    // refused; one byte less is the last offset accepted.
    EXPECT_FALSE(uploadcache::resume_point_for(29 + 18, 29, intervals, point)) << "past the end marker";
    EXPECT_TRUE(uploadcache::resume_point_for(29 + 17, 29, intervals, point))
        << "only the end marker is left";
    EXPECT_EQ(1u, point.remaining);
    free_intervals(intervals);
}

} // namespace

namespace {

// The block upload client asks the engine for the data intervals through the
// source registered at start-up.
TEST(BlockBodyTest, RegisteredSourceHandsTheEngineIntervalsToTheUploadClient)
{
    block_interval_source_slot().install(std::make_shared<blockshandler_interval_source>());
    list_owner actions;
    actions.list = {new bacopymasterblock(0, 0), new baaddblock(1048576, 26214400, "")};
    std::vector<blockinterval*>* intervals =
        block_interval_source_slot().get()->get_intervals_from_add_blocks(actions.list);
    ASSERT_TRUE(intervals);
    EXPECT_EQ(3u, intervals->size());
    // The copy action yields no interval, so the first one begins at the add's own position.
    EXPECT_EQ(1048576u, intervals->front()->start);
    // The caller owns both the intervals and the vector holding them: free the elements first,
    // while the vector can still be read.
    free_intervals(*intervals);
    delete intervals;
    // The slot outlives this test, so it is emptied for the tests that run after it in the same
    // process.
    block_interval_source_slot().install(nullptr);
}

} // namespace

} // namespace RUVED_UNITY_ID
