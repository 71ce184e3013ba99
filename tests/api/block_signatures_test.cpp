// Block digests of a platform file and ranged reads of its content, against
// the fake platform, and the readers of their answers.
#include "MiscClasses/containers.h"
#include "MiscClasses/fileaccess.h"
#include "MiscClasses/md5methods.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/jsonparsing.h"
#include "http/httpmethods.h"
#include "tests/api/api_fixture.h"

#include <random>
#include <vector>

namespace apitest {
namespace RUVED_UNITY_ID {
namespace {

constexpr std::size_t MiB = 1024 * 1024;

// Uses one draw of the engine per byte and keeps its low eight bits. The same seed gives the same
// bytes, so a failing digest can be reproduced.
std::string random_content(std::size_t size, unsigned seed)
{
    std::mt19937 engine(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(engine());
    return out;
}

using chunk_list = std::unique_ptr<std::list<httpchunk*>, void (*)(std::list<httpchunk*>*)>;

// The list holds raw chunk pointers, so a plain delete would free the list and leave the chunks
// behind. A null answer can be wrapped too, as unique_ptr does not call its deleter for null.
chunk_list owned(std::list<httpchunk*>* parts)
{
    return chunk_list(parts, [](std::list<httpchunk*>* list) { containers::free_chunks_list(list); });
}

class BlockSignaturesTest : public PlatformTest
{
protected:
    // Three full mebibytes and 1000 bytes make four master blocks, the last one short, so the
    // partial block at the end is covered as well. content is declared before file_id because the
    // file is created from it.
    BlockSignaturesTest()
        : content(random_content(3 * MiB + 1000, 7)),
          file_id(static_cast<long long>(
              platform.tree().add_file(account.roots.front(), "data.bin", content, account.id)))
    {
    }

    // The pointers lead into storage, a std::list whose elements do not move when more are added,
    // so they stay valid for the life of the fixture. Both ends of a range are inclusive. Ranges
    // accumulate: the result also covers those of earlier calls in the same test.
    std::vector<blockinterval*> intervals(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges)
    {
        for (const auto& range : ranges) {
            storage.push_back(blockinterval{range.first, range.second});
        }
        std::vector<blockinterval*> out;
        for (blockinterval& interval : storage)
            out.push_back(&interval);
        return out;
    }

    const std::string content;
    const long long file_id;
    std::list<blockinterval> storage;
};

TEST_F(BlockSignaturesTest, MasterDigestsAreThoseOfEachMebibyte)
{
    std::unique_ptr<md5hashlist> digests(api->get_md5_hashes(file_id));
    ASSERT_NE(digests, nullptr);
    ASSERT_EQ(digests->size(), 4u);
    // For i = 3 only 1000 bytes remain after 3 * MiB, so min picks 1000; hashing a full mebibyte
    // there would read past the end of content.
    for (std::size_t i = 0; i < digests->size(); ++i)
        EXPECT_EQ((*digests)[i],
                  md5methods::hash(content.data() + i * MiB, std::min(MiB, content.size() - i * MiB)))
            << "master block " << i;
    EXPECT_EQ(last_request().target, "/api/hash/" + std::to_string(file_id));
}

// The lists come back in the order asked, not in file order: index 0 is master block 3 and index 1
// is master block 1. Sub-blocks are 65536 bytes, so a full master block has 16, and sub-block 5 of
// block 1 starts at 1048576 + 327680 = 1376256.
TEST_F(BlockSignaturesTest, SubBlockDigestsOfChosenMasterBlocksInOrder)
{
    std::unique_ptr<std::vector<std::vector<std::string>>> lists(
        api->get_md5_for_sub_blocks(file_id, {3, 1}));
    ASSERT_NE(lists, nullptr);
    EXPECT_EQ(last_request().body, "{ \"offsets\": [3, 1] }");
    ASSERT_EQ(lists->size(), 2u);
    ASSERT_EQ((*lists)[0].size(), 1u); // the last master block holds 1000 bytes
    EXPECT_EQ((*lists)[0][0], md5methods::hash(content.data() + 3 * MiB, 1000));
    ASSERT_EQ((*lists)[1].size(), 16u);
    EXPECT_EQ((*lists)[1][5], md5methods::hash(content.data() + MiB + 5 * 65536, 65536));
}

// Sub-block numbers count from the start of the file, 16 to a master block, so master block 2
// gives 32 to 47. The order of for_each is not relied on, hence the sort. Sub-blocks with key zero
// are left out of the table, so the count of 16 holds only for content that has none here.
TEST_F(BlockSignaturesTest, SignaturesAreIndexedByKeyWithTheirSubBlockNumber)
{
    std::unique_ptr<signaturetable> table(api->get_xor_and_md5_sigs(file_id, {2}));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->size(), 16u);
    std::vector<std::uint32_t> numbers;
    table->for_each([&](std::uint32_t, const filepart& part) {
        numbers.push_back(part.index);
        EXPECT_EQ(part.md5, md5methods::hash(content.data() + part.index * 65536ull, 65536));
    });
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers.front(), 32u);
    EXPECT_EQ(numbers.back(), 47u);
}

TEST_F(BlockSignaturesTest, RefusedReadsThrowTypeSix)
{
    NodeRights none;
    none.download = false;
    platform.tree().set_rights(static_cast<std::uint64_t>(file_id), account.id, none, account.id);
    // Results are freed in case a call returns instead of throwing. ADD_FAILURE then reports it
    // without ending the test, so the remaining calls still run.
    const std::vector<std::pair<std::string, std::function<void()>>> calls = {
        {"hashes", [&] { delete api->get_md5_hashes(file_id); }},
        {"signatures", [&] { delete api->get_xor_and_md5_sigs(file_id, {0}); }},
        {"sub-block digests", [&] { delete api->get_md5_for_sub_blocks(file_id, {0}); }},
        {"ranges",
         [&] {
             owned(api->get_file_parts(file_id, intervals({{0, 9}}), nullptr));
         }},
        {"simulated download", [&] { api->fake_download(file_id); }},
    };
    for (const auto& call : calls) {
        try {
            call.second();
            ADD_FAILURE() << call.first << " did not throw";
        } catch (const tolvaneexception& e) {
            EXPECT_EQ(e.get_type(), 6) << call.first;
        }
    }
}

// The range crosses the border between the first two master blocks. Both ends are inclusive, so
// MiB - 10 to MiB + 9 is 20 bytes.
TEST_F(BlockSignaturesTest, OneRangeComesBackAsItsBytes)
{
    const chunk_list parts = owned(api->get_file_parts(file_id, intervals({{MiB - 10, MiB + 9}}), nullptr));
    ASSERT_NE(parts, nullptr);
    ASSERT_EQ(parts->size(), 1u);
    const httpchunk& chunk = *parts->front();
    EXPECT_EQ(chunk.offset, MiB - 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk.data), chunk.size),
              content.substr(MiB - 10, 20));
    EXPECT_EQ(last_request().header("Range"), "bytes=1048566-1048585");
}

TEST_F(BlockSignaturesTest, SeveralRangesComeBackAsTheirParts)
{
    const chunk_list parts = owned(api->get_file_parts(
        file_id, intervals({{0, 65535}, {1048576, 1114111}, {3 * MiB, 3 * MiB + 999}}), nullptr));
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(last_request().header("Range"), "bytes=0-65535,1048576-1114111,3145728-3146727");
    ASSERT_EQ(parts->size(), 3u);
    // Each chunk is compared with the content at its own offset, so the loop checks the bytes but
    // not the order of the parts.
    for (const httpchunk* chunk : *parts)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk->data), chunk->size),
                  content.substr(chunk->offset, chunk->size))
            << "part at " << chunk->offset;
}

// The platform sends stored content from the file as it reads it; its
// signatures are kept per version once computed.
TEST_F(BlockSignaturesTest, TheWholeFileAndItsHeadComeFromTheStoredContent)
{
    // These requests are made directly on the client and name no range, so the expected status is
    // 200 with the whole content, not 206.
    const std::string path = "/api/file/" + std::to_string(file_id) + "/download";
    std::unique_ptr<http_response> whole(
        api->get_api_client().request(path, http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
    EXPECT_EQ(whole->http_code, 200u);
    EXPECT_EQ(whole->body, content);
    std::unique_ptr<http_response> head(api->get_api_client().request(path, http_client::HEAD, nullptr, "",
                                                                      nullptr, basic_http_client::JSON));
    EXPECT_EQ(head->http_code, 200u);
    EXPECT_LT(head->body.size(), 1000u); // the head only (the client keeps it as the body of a HEAD)
    std::string length;
    EXPECT_TRUE(httpmethods::get_header(head->headers, "Content-Length", &length));
    EXPECT_EQ(length, std::to_string(content.size()));
}

TEST_F(BlockSignaturesTest, AFaultBodyReplacesTheStoredContent)
{
    // The step is scripted for the route pattern with {id}; the request below, with the real id,
    // picks it up.
    platform.script("GET", "/api/file/{id}/download", {FaultStep::malformed("not the file")});
    std::unique_ptr<http_response> answer(
        api->get_api_client().request("/api/file/" + std::to_string(file_id) + "/download", http_client::GET,
                                      nullptr, "", nullptr, basic_http_client::JSON));
    EXPECT_EQ(answer->body, "not the file");
}

// Both kinds of digest are fetched once before the write, so that signatures of the first version
// already exist. If they were kept per file instead of per version, the later calls would give
// four digests rather than two, and the old sub-block digest.
TEST_F(BlockSignaturesTest, ANewVersionGetsItsOwnDigestsAndBytes)
{
    delete api->get_md5_hashes(file_id); // the first version's signatures are kept
    std::unique_ptr<std::vector<std::vector<std::string>>> before(api->get_md5_for_sub_blocks(file_id, {0}));
    ASSERT_NE(before, nullptr);
    const std::string next = random_content(2 * MiB, 8);
    ASSERT_TRUE(platform.tree().write_file(static_cast<std::uint64_t>(file_id), next, account.id));

    std::unique_ptr<md5hashlist> digests(api->get_md5_hashes(file_id));
    ASSERT_NE(digests, nullptr);
    ASSERT_EQ(digests->size(), 2u);
    EXPECT_EQ((*digests)[1], md5methods::hash(next.data() + MiB, MiB));
    std::unique_ptr<std::vector<std::vector<std::string>>> after(api->get_md5_for_sub_blocks(file_id, {0}));
    ASSERT_NE(after, nullptr);
    ASSERT_EQ(after->size(), 1u);
    ASSERT_EQ((*after)[0].size(), 16u);
    EXPECT_EQ((*after)[0][3], md5methods::hash(next.data() + 3 * 65536, 65536));
    // Backs up the comparison above: sub-block 3 really differs between the two versions, so a
    // stale digest could not have passed.
    EXPECT_NE((*after)[0][3], (*before)[0][3]);
    const chunk_list parts = owned(api->get_file_parts(file_id, intervals({{MiB, MiB + 99}}), nullptr));
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(parts->front()->data), parts->front()->size),
              next.substr(MiB, 100));
}

TEST_F(BlockSignaturesTest, OneRangeIsWrittenIntoAFileAtItsPlace)
{
    TempDir dir;
    const std::string path = dir.child("target.bin");
    // The dots mark what must stay untouched. The range covers MiB + 20 bytes, which leaves MiB -
    // 10 dots before it and MiB - 10 after it, together the 3 MiB of the file.
    write_file(path, std::string(3 * MiB, '.'));
    fileaccess target;
    ASSERT_TRUE(target.open(path, fileopenmode::READ_WRITE, filesharemode::EXCLUSIVE,
                            filecreatemode::OPEN_EXISTING));
    EXPECT_TRUE(api->write_file_range(file_id, blockinterval{MiB - 10, 2 * MiB + 9}, nullptr, target));
    // Closed before it is read back, as it was opened for exclusive use.
    target.close();
    EXPECT_EQ(last_request().header("Range"), "bytes=1048566-2097161");
    const std::string written = read_file(path);
    ASSERT_EQ(written.size(), 3 * MiB);
    EXPECT_EQ(written.substr(MiB - 10, MiB + 20), content.substr(MiB - 10, MiB + 20));
    EXPECT_EQ(written.substr(0, MiB - 10), std::string(MiB - 10, '.'));
    EXPECT_EQ(written.substr(2 * MiB + 10), std::string(MiB - 10, '.'));
}

TEST_F(BlockSignaturesTest, ARangeWrittenIntoAFileIsRefusedLikeTheParts)
{
    TempDir dir;
    fileaccess target;
    ASSERT_TRUE(target.open(dir.child("target.bin"), fileopenmode::READ_WRITE, filesharemode::EXCLUSIVE,
                            filecreatemode::CREATE_ALWAYS));
    // The statuses are used up in order, one per request, so this list and the types in the loop
    // must stay in step: 403 gives type 6 and 409 gives type 19.
    platform.script_statuses("GET", "/api/file/{id}/download", {403, 409});
    for (const int type : {6, 19}) {
        try {
            api->write_file_range(file_id, blockinterval{0, 9}, nullptr, target);
            ADD_FAILURE() << "no exception for type " << type;
        } catch (const tolvaneexception& e) {
            EXPECT_EQ(e.get_type(), type);
        }
    }
    target.close();
}

// An empty list gives null without asking the platform; a download request that names no range
// would bring the whole file.
TEST_F(BlockSignaturesTest, NoIntervalMakesNoRequest)
{
    const std::size_t before = platform.requests().size();
    EXPECT_EQ(api->get_file_parts(file_id, {}, nullptr), nullptr);
    EXPECT_EQ(platform.requests().size(), before);
}

TEST_F(BlockSignaturesTest, FetchingOnThePlatformThrowsTypeNineteen)
{
    platform.script_statuses("GET", "/api/file/{id}/download", {409});
    try {
        owned(api->get_file_parts(file_id, intervals({{0, 9}}), nullptr));
        ADD_FAILURE() << "no exception";
    } catch (const tolvaneexception& e) {
        EXPECT_EQ(e.get_type(), 19);
    }
}

// Answers that do not match the asked intervals are refused whole.
struct RangeAnswerCase
{
    std::string name;
    // First and last byte of each range, both inclusive.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;
    FaultStep answer;
};
API_CASE_PRINTER(RangeAnswerCase)

FaultStep with_headers(FaultStep step, std::vector<std::pair<std::string, std::string>> headers)
{
    step.headers = std::move(headers);
    return step;
}

// The boundary has to match the --B lines written by part() and the closing --B-- that the cases
// append.
const std::string multipart_type = "multipart/byteranges; boundary=B";

// Builds one part whose body is exactly as long as its Content-Range says: 20 to 25 gives six
// bytes. last has to be at least first, as the length is unsigned. The closing delimiter is left
// to the caller so that parts can be joined.
std::string part(std::uint64_t first, std::uint64_t last, std::uint64_t total)
{
    return "\r\n--B\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes " +
           std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(total) + "\r\n\r\n" +
           std::string(last - first + 1, 'x');
}

class RangeAnswerTest : public BlockSignaturesTest, public ::testing::WithParamInterface<RangeAnswerCase>
{
};

TEST_P(RangeAnswerTest, IsRefused)
{
    platform.script("GET", "/api/file/{id}/download", {GetParam().answer});
    EXPECT_EQ(api->get_file_parts(file_id, intervals(GetParam().asked), nullptr), nullptr);
}

// Each case breaks one thing and keeps the rest plausible. The first has the right ten bytes but
// status 200 instead of 206. The shorter one announces 0-9 and carries five bytes; the one
// elsewhere carries ten bytes announced as 10-19. With several ranges, one part is absent, or both
// are there in reverse order, or the second is consistent in itself (20-25, six bytes) but not the
// 20-29 that was asked.
std::vector<RangeAnswerCase> range_answer_cases()
{
    return {
        RangeAnswerCase{
            "whole_file_instead_of_a_range", {{0, 9}}, FaultStep::answer(200, std::string(10, 'x'))},
        RangeAnswerCase{"single_range_shorter",
                        {{0, 9}},
                        with_headers(FaultStep::answer(206, "12345"), {{"Content-Range", "bytes 0-9/100"}})},
        RangeAnswerCase{
            "single_range_elsewhere",
            {{0, 9}},
            with_headers(FaultStep::answer(206, "0123456789"), {{"Content-Range", "bytes 10-19/100"}})},
        RangeAnswerCase{"single_range_without_content_range", {{0, 9}}, FaultStep::answer(206, "0123456789")},
        RangeAnswerCase{"fewer_parts",
                        {{0, 9}, {20, 29}},
                        with_headers(FaultStep::answer(206, part(0, 9, 100) + "\r\n--B--\r\n"),
                                     {{"Content-Type", multipart_type}})},
        RangeAnswerCase{
            "parts_out_of_order",
            {{0, 9}, {20, 29}},
            with_headers(FaultStep::answer(206, part(20, 29, 100) + part(0, 9, 100) + "\r\n--B--\r\n"),
                         {{"Content-Type", multipart_type}})},
        RangeAnswerCase{
            "part_shorter_than_asked",
            {{0, 9}, {20, 29}},
            with_headers(FaultStep::answer(206, part(0, 9, 100) + part(20, 25, 100) + "\r\n--B--\r\n"),
                         {{"Content-Type", multipart_type}})}};
}

INSTANTIATE_TEST_SUITE_P(Answers, RangeAnswerTest, ::testing::ValuesIn(range_answer_cases()), API_CASE_NAMES);

// A single range written into a file as it arrives is refused the same way
// (several ranges come back as parts and are not written this way).
class SingleRangeAnswerTest : public RangeAnswerTest
{
};

// write_file_range takes one interval, so only the four cases with a single range are kept. A
// single-range case added to the full list is therefore run both ways.
std::vector<RangeAnswerCase> single_range_answer_cases()
{
    std::vector<RangeAnswerCase> single;
    for (const RangeAnswerCase& c : range_answer_cases())
        if (c.asked.size() == 1)
            single.push_back(c);
    return single;
}

// Refusal shows as false here. What the target holds afterwards is not checked, so nothing is
// promised about its content.
TEST_P(SingleRangeAnswerTest, IsRefusedWhenWrittenIntoAFile)
{
    TempDir dir;
    fileaccess target;
    ASSERT_TRUE(target.open(dir.child("target.bin"), fileopenmode::READ_WRITE, filesharemode::EXCLUSIVE,
                            filecreatemode::CREATE_ALWAYS));
    platform.script("GET", "/api/file/{id}/download", {GetParam().answer});
    const blockinterval interval{GetParam().asked.front().first, GetParam().asked.front().second};
    EXPECT_FALSE(api->write_file_range(file_id, interval, nullptr, target));
    target.close();
}

INSTANTIATE_TEST_SUITE_P(Answers, SingleRangeAnswerTest, ::testing::ValuesIn(single_range_answer_cases()),
                         API_CASE_NAMES);

TEST_F(BlockSignaturesTest, SimulatedDownloadIsAHeadOfTheDownloadAddress)
{
    EXPECT_TRUE(api->fake_download(file_id));
    EXPECT_EQ(last_request().method, "HEAD");
    EXPECT_EQ(last_request().target, "/api/file/" + std::to_string(file_id) + "/download");
    // A server error is reported as false, whereas refused rights throw type 6, as
    // RefusedReadsThrowTypeSix shows.
    platform.script_statuses("HEAD", "/api/file/{id}/download", {500});
    EXPECT_FALSE(api->fake_download(file_id));
}

// Readers of the signature answers.
TEST(BlockAnswerReaders, MasterDigestsKeepOnlyTexts)
{
    // An element that is not text is dropped and the others are kept, but a hashes value that is
    // no array, or a document that is no object, gives null.
    std::unique_ptr<md5hashlist> list(jsonparsing::get_md5_hashes(R"({"hashes":["a",3,"b"]})"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(*list, (md5hashlist{"a", "b"}));
    EXPECT_EQ(jsonparsing::get_md5_hashes(R"({"hashes":"a"})"), nullptr);
    EXPECT_EQ(jsonparsing::get_md5_hashes("[]"), nullptr);
}

// Inner arrays pair with the asked master blocks by position, so the second belongs to block 5 and
// its entries are numbered from 5 * 16 = 80 to 82. The zero key under block 2 is skipped. Key 9
// occurs twice and both entries are kept in order, so size() counts three parts, not two keys.
TEST(BlockAnswerReaders, SignaturesSkipKeyZeroAndNumberSubBlocksPerMasterBlock)
{
    const std::string body =
        R"({"hashes":[[{"xor":0,"md5":"z"}],[{"xor":9,"md5":"a"},{"xor":4,"md5":"b"},{"xor":9,"md5":"c"}]]})";
    std::unique_ptr<signaturetable> table(jsonparsing::get_xor_and_md5(body, {2, 5}));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->size(), 3u);
    const std::vector<filepart>* nine = table->find(9);
    ASSERT_NE(nine, nullptr);
    ASSERT_EQ(nine->size(), 2u);
    EXPECT_EQ((*nine)[0].md5, "a");
    EXPECT_EQ((*nine)[0].index, 80u);
    EXPECT_EQ((*nine)[1].index, 82u);
}

struct BadSignaturesCase
{
    std::string name;
    std::string body;
};
API_CASE_PRINTER(BadSignaturesCase)

class BadSignatures : public ::testing::TestWithParam<BadSignaturesCase>
{
};

// Both readers expect two master blocks, the first through the size of {0, 1} and the second
// through its count. The digest reader refuses bad keys too, although it returns only digests.
TEST_P(BadSignatures, GiveNoResultFromEitherReader)
{
    EXPECT_EQ(jsonparsing::get_xor_and_md5(GetParam().body, {0, 1}), nullptr);
    EXPECT_EQ(jsonparsing::get_md5_for_sub_blocks(GetParam().body, 2), nullptr);
}

// Apart from one_block_missing and not_json, the bodies have the right number of blocks, so only
// the second block is at fault. 4294967296 is 2^32, one more than a 32-bit key can hold.
INSTANTIATE_TEST_SUITE_P(
    Answers, BadSignatures,
    ::testing::Values(BadSignaturesCase{"one_block_missing", R"({"hashes":[[]]})"},
                      BadSignaturesCase{"negative_key", R"({"hashes":[[],[{"xor":-1,"md5":"a"}]]})"},
                      BadSignaturesCase{"key_above_32_bits",
                                        R"({"hashes":[[],[{"xor":4294967296,"md5":"a"}]]})"},
                      BadSignaturesCase{"key_as_text", R"({"hashes":[[],[{"xor":"1","md5":"a"}]]})"},
                      BadSignaturesCase{"block_not_an_array", R"({"hashes":[[],{}]})"},
                      BadSignaturesCase{"not_json", "{"}),
    API_CASE_NAMES);

// One block arrives where two were expected. The log is set up before the call so that it catches
// the message, and a substring is searched for, so other text around it does not matter.
TEST(BlockAnswerReaders, SubBlockDigestsLogWhyTheyFail)
{
    LogFile log;
    EXPECT_EQ(jsonparsing::get_md5_for_sub_blocks(R"({"hashes":[[]]})", 2), nullptr);
    EXPECT_NE(log.text().find("[API] jsonparsing::get_md5_for_sub_blocks block number differents"),
              std::string::npos);
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace apitest
