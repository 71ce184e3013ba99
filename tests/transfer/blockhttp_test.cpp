// A planned delta sent by the block upload client to the loopback platform
// server: the body the server receives rebuilds the new file, whole or
// resumed from inside a record prefix.

#include "http/block_http_client.h"
#include "http/fileanswerparser.h"
#include "http/trust_store.h"
#include "model/FileInfoCustom.h"
#include "storage/configurationmanager.h"
#include "tools/localplatform/https_test_server.h"
#include "tests/support/temp_env.h"
#include "tools/localplatform/test_ca.h"
#include "tests/transfer/delta_support.h"
#include "transfer/blockintervalsource.h"
#include "transfer/uploadcache.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using namespace deltatest;
using namespace ruvedtest;

namespace {

// Gives an object for exactly the text the fixture's handler replies with and null for other text,
// so a non-null result of a send points back to the scripted reply. The tests wrap that result in
// a unique_ptr and so own it.
class any_file_answer : public file_answer_parser
{
public:
    FileInfoCustom* get_file_infos_from_file_check(const std::string& body) override
    {
        return body == "{\"file\":{}}" ? new FileInfoCustom() : nullptr;
    }
};

class BlockHttpTest : public ::testing::Test
{
protected:
    // The server takes the address of ca while it is being built. Members are built in the order
    // of their declaration, so ca has to stay declared above server.
    BlockHttpTest() : server(&ca)
    {
        trust_store::add_test_authority(ca.ca_pem());
        configurationmanager::get_instance()->setUsername("alice");
        block_interval_source_slot().install(std::make_shared<blockshandler_interval_source>());
        file_answer_parser_slot().install(parser);
        client.set_base_url(server.base_url());
        server.set_handler([](const RecordedRequest&) { return ScriptedReply::ok("{\"file\":{}}"); });
    }
    ~BlockHttpTest() override
    {
        // The slots outlive the fixture object, so what the constructor installed is taken out
        // again and does not carry over into the next test.
        block_interval_source_slot().install(nullptr);
        file_answer_parser_slot().install(nullptr);
    }

    FakeHome home;
    TestCertificateAuthority ca;
    LoopbackHttpsServer server;
    std::shared_ptr<any_file_answer> parser = std::make_shared<any_file_answer>();
    block_http_client client;
    TempDir dir;
};

TEST_F(BlockHttpTest, ReceivedBodyRebuildsTheNewFile)
{
    const std::string old = random_bytes(3 * MiB + 4321, 21);
    std::string now = "abc" + old;
    // The three bytes in front shift the old content, so its sub-blocks recur at new offsets 3 + k
    // * 65536. The 70000 changed bytes cover old offsets 2097149 to 2167148, which fall in
    // sub-blocks 31, 32 and 33.
    now.replace(2 * MiB, 70000, random_bytes(70000, 22));
    const std::string path = dir.child("new.bin");
    write_file(path, now);

    fake_platform platform;
    platform.old = old;
    const std::unique_ptr<md5hashlist> local(blockshandler::get_master_blocks_md5(path));
    std::unique_ptr<blockactionlist, void (*)(blockactionlist*)> actions(
        blockshandler::generate_upload_actions(*local, master_digests(old), path, now.size(), 77, &platform),
        &free_action_list);
    ASSERT_TRUE(actions);
    std::unique_ptr<blockrequest, void (*)(blockrequest*)> header(
        blockshandler::generate_block_request_header(std::int64_t{77}, md5methods::hash(path), now.size()),
        &free_blockrequest);
    std::unique_ptr<blockrequest, void (*)(blockrequest*)> copies(
        blockshandler::generate_copy_blocks_request(*actions), &free_blockrequest);
    ASSERT_TRUE(header && copies);

    ASSERT_TRUE(std::unique_ptr<FileInfoCustom>(client.upload_file_by_blocks(
        1, path, "/api/sync/upload/k", nullptr, header.get(), copies.get(), actions.get())));
    const std::string body = server.requests().back().body;
    const rebuilt whole = rebuild(old, body);
    ASSERT_TRUE(whole.ok) << whole.why;
    EXPECT_TRUE(whole.content == now);
    // 3 + 4321 + 196608 = 200932 bytes. The 4321 bytes at the end travel as data because a
    // sub-block shorter than 65536 bytes is not copied.
    EXPECT_EQ(3 + 4321 + 3 * 65536u, whole.data_bytes)
        << "the inserted bytes, the short tail and the three sub-blocks the change touches";

    // The platform kept the body up to 5 bytes into the second data record.
    std::vector<blockinterval*> intervals = blockshandler::get_intervals_from_add_blocks(*actions);
    ASSERT_GE(intervals.size(), 2u);
    // Interval ends are inclusive, hence the + 1. A first interval of 0 to 2 gives 13 + 3 + 5 =
    // 21: one whole record, then 5 of the 13 bytes that precede the data of the second.
    const std::uint64_t held_part = 13 + (intervals[0]->end - intervals[0]->start + 1) + 5;
    // The data records start after the header and the copy records, so this is the body offset
    // from which the held part is counted.
    const std::uint64_t h = header->size + copies->size;
    uploadcache::resume_point point;
    ASSERT_TRUE(uploadcache::resume_point_for(h + held_part, h, intervals, point));
    ASSERT_TRUE(std::unique_ptr<FileInfoCustom>(client.resume_task(
        1, path, "/api/sync/upload/k", nullptr, point.offset, &intervals, point.remaining)));
    const std::string tail = server.requests().back().body;
    EXPECT_EQ(point.remaining, tail.size());
    // The join falls inside a record prefix. If the tail repeated or dropped a byte there, the
    // position and length read from that prefix would be wrong and the rebuild would fail.
    const rebuilt resumed = rebuild(old, body.substr(0, h + held_part) + tail);
    ASSERT_TRUE(resumed.ok) << resumed.why;
    EXPECT_TRUE(resumed.content == now);
    // The vector holds plain pointers and resume_task leaves them to the caller, so they are freed
    // once the last use is over.
    free_intervals(intervals);
}

} // namespace

} // namespace RUVED_UNITY_ID
