#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/tolvaneexception.h"
#include "http/block_http_client.h"
#include "http/connectionspeedmanager.h"
#include "http/fileanswerparser.h"
#include "http/transferprogresssink.h"
#include "http/trust_store.h"
#include "model/FileInfoCustom.h"
#include "storage/configurationmanager.h"
#include "tests/support/file_wait.h"
#include "tests/support/temp_env.h"
#include "tools/localplatform/https_test_server.h"
#include "tools/localplatform/test_ca.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;

namespace {

// The block engine's interval computation stands in as a preset list.
class preset_intervals : public block_interval_source
{
public:
    // Both ends are inclusive: {0, 99} is 100 bytes. Tests reassign this between uploads, and it
    // must not change while an upload thread is running.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    std::vector<blockinterval*>* get_intervals_from_add_blocks(std::vector<blockactionbase*>) override
    {
        // The list and its intervals are newly allocated on every call, so two uploads running at
        // once share no interval objects. The actions passed in are ignored, which is why tests
        // can pass an empty list.
        auto* out = new std::vector<blockinterval*>();
        for (const auto& r : ranges)
            out->push_back(new blockinterval{r.first, r.second});
        return out;
    }
};

// Any body starting with '{' is a file answer.
class brace_parser : public file_answer_parser
{
public:
    FileInfoCustom* get_file_infos_from_file_check(const std::string& body) override
    {
        // The JSON itself is never read. A null result is what makes the client treat an answer as
        // not being a file answer.
        return !body.empty() && body[0] == '{' ? new FileInfoCustom() : nullptr;
    }
};

class recording_sink : public transfer_progress_sink
{
public:
    // Atomic because two uploads can report to the same sink from different threads. The size is
    // overwritten by each transfer, while the bytes add up over all of them.
    std::atomic<unsigned long long> size{0}, bytes{0};
    void setTransferSize(const QString&, unsigned long long s) override { size = s; }
    void updateTransfer(const QString&, unsigned long long b) override { bytes += b; }
};

// Fills the string from its last byte back, taking the low byte of v each time, so 0x0102 becomes
// six zero bytes followed by 01 02.
std::string be64(std::uint64_t v)
{
    std::string s(8, '\0');
    for (int i = 7; i >= 0; --i, v >>= 8)
        s[i] = static_cast<char>(v & 0xff);
    return s;
}

// Keeps the low four bytes of the eight, which are the last ones in big-endian order.
std::string be32(std::uint32_t v)
{
    return be64(v).substr(4);
}

// Builds the expected wire form of one interval: a zero byte, the start in 8 bytes, the length in
// 4, then the data. That is 13 bytes of framing, so 0 to 99 takes 113 bytes. The end is inclusive,
// hence the + 1.
std::string chunk(const std::string& file, std::uint64_t start, std::uint64_t end)
{
    // The zero byte needs the count constructor; a "\0" literal would convert to an empty string.
    return std::string(1, '\0') + be64(start) + be32(static_cast<std::uint32_t>(end - start + 1)) +
           file.substr(start, end - start + 1);
}

class BlockUploadTest : public ::testing::Test
{
protected:
    // The server takes the address of ca, so ca has to stay declared before server: members are
    // constructed in declaration order.
    BlockUploadTest() : server(&ca)
    {
        trust_store::add_test_authority(ca.ca_pem());
        configurationmanager::get_instance()->setUsername("alice");
        // This shared_ptr shares ownership with an empty one, so it points at the fixture's member
        // without ever deleting it. The slot must therefore be cleared before the member goes
        // away.
        block_interval_source_slot().install(
            std::shared_ptr<block_interval_source>(std::shared_ptr<void>(), &intervals));
        file_answer_parser_slot().install(parser);
        transfer_progress::register_sink(&sink);
        client.set_base_url(server.base_url());
        // Since the client is told to check this header, the default reply below and every reply a
        // test queues carry it.
        client.add_header_check("X-Brindlecove-Version", "");
        server.set_handler([](const RecordedRequest&) {
            return ScriptedReply::ok("{\"file\":{}}").with_header("X-Brindlecove-Version", "1");
        });
        header_bytes = generated_bytes(7, 33);
        // Points into header_bytes rather than copying it, so that string must not be resized or
        // reassigned while the header is in use.
        header.data = reinterpret_cast<unsigned char*>(&header_bytes[0]);
        header.size = 33;
    }
    // The destructor body runs before members are destroyed, so the slots and the sink
    // registration let go of intervals and sink while these still exist.
    ~BlockUploadTest() override
    {
        transfer_progress::register_sink(nullptr);
        block_interval_source_slot().install(nullptr);
        file_answer_parser_slot().install(nullptr);
    }

    // Takes ownership of the raw result; an empty pointer means the answer was not recognised as a
    // file. Exceptions from the client pass through to the test.
    std::unique_ptr<FileInfoCustom> upload(const std::string& path, blockrequest* copies = nullptr)
    {
        std::vector<blockactionbase*> actions;
        return std::unique_ptr<FileInfoCustom>(client.upload_file_by_blocks(
            1, path, "/api/sync/upload/abc", nullptr, &header, copies, &actions));
    }

    FakeHome home;
    TestCertificateAuthority ca;
    LoopbackHttpsServer server;
    preset_intervals intervals;
    std::shared_ptr<brace_parser> parser = std::make_shared<brace_parser>();
    recording_sink sink;
    block_http_client client;
    TempDir dir;
    std::string header_bytes;
    blockrequest header;
};

} // namespace

TEST_F(BlockUploadTest, BodyOfAFirstRequestIsByteExact)
{
    const std::string file = generated_bytes(100, 5000);
    const std::string path = dir.child("f.bin");
    write_file(path, file);
    intervals.ranges = {{0, 99}};
    client.set_token("tok");
    ASSERT_TRUE(upload(path));
    const RecordedRequest request = server.requests().back();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.target, "/api/sync/upload/abc");
    // 33 header bytes, 13 of chunk framing, 100 of data and the closing 0xff byte make 147. The
    // sink must be told the same total.
    EXPECT_EQ(request.body.size(), 147u);
    EXPECT_TRUE(request.body == header_bytes + chunk(file, 0, 99) + "\xff");
    EXPECT_EQ(sink.size.load(), 147u);
    EXPECT_EQ(request.header("Token"), "tok");
    EXPECT_FALSE(request.has_header("Authorization"));
    EXPECT_EQ(request.header("Content-Type"), "application/octet-stream");
    // The account header is the last of the lines the upload adds (libcurl adds its own after them).
    std::string last_ours;
    for (const std::string& line : request.header_lines)
        if (line.rfind("Content-Length", 0) != 0 && line.rfind("Host", 0) != 0)
            last_ours = line;
    EXPECT_EQ(last_ours.substr(0, 19), "X-Tolvane-Account: ");

    std::string copies_bytes = "COPY-REQUESTS";
    // The 13 characters without the string's terminating zero. In the body they come between the
    // header and the first chunk.
    blockrequest copies{reinterpret_cast<unsigned char*>(&copies_bytes[0]), 13};
    intervals.ranges = {{10, 19}, {4000, 4999}};
    // An empty token must drop the header line altogether, not send it with an empty value.
    client.set_token("");
    ASSERT_TRUE(upload(path, &copies));
    EXPECT_TRUE(server.requests().back().body ==
                header_bytes + copies_bytes + chunk(file, 10, 19) + chunk(file, 4000, 4999) + "\xff");
    EXPECT_FALSE(server.requests().back().has_header("Token"));

    // With no interval to send, the body is still complete: 33 + 13 + 1 = 47 bytes, with the end
    // byte directly after the copy requests.
    intervals.ranges = {};
    ASSERT_TRUE(upload(path, &copies));
    EXPECT_TRUE(server.requests().back().body == header_bytes + copies_bytes + "\xff");
}

TEST_F(BlockUploadTest, HeaderLinesOfBothRequestsAndTheirOrder)
{
    const std::string file = generated_bytes(0, 200);
    const std::string path = dir.child("h.bin");
    write_file(path, file);
    intervals.ranges = {{0, 99}};
    client.set_token("tok");
    client.set_additional_headers({"X-Extra: 1"});
    // Zero filled and passed one byte short, so the name stays terminated even if gethostname has
    // to truncate it.
    char host[256] = {0};
    gethostname(host, sizeof host - 1);
    // The order matters as well as the content: the caller's lines come first, then the token, the
    // fixed lines, the additional headers and finally the account.
    const std::vector<std::string> expected{"X-Caller: c",
                                            "Token: tok",
                                            "Accept: application/json",
                                            "Content-Type: application/octet-stream",
                                            "X-Extra: 1",
                                            "X-Tolvane-Account: alice (" + std::string(host) + ")"};
    // The lines the block upload adds, in the order received (libcurl adds Host and Content-Length).
    auto ours = [](const RecordedRequest& request) {
        std::vector<std::string> lines;
        for (const std::string& line : request.header_lines)
            if (line.rfind("Host:", 0) != 0 && line.rfind("Content-Length:", 0) != 0)
                lines.push_back(line);
        return lines;
    };
    const std::list<std::string> caller{"X-Caller: c"};
    std::vector<blockactionbase*> actions;
    ASSERT_TRUE(std::unique_ptr<FileInfoCustom>(
        client.upload_file_by_blocks(1, path, "/api/sync/upload/abc", &caller, &header, nullptr, &actions)));
    EXPECT_EQ(ours(server.requests().back()), expected);

    blockinterval whole{100, 199};
    std::vector<blockinterval*> list{&whole};
    // The last two arguments are the bytes to skip and the bytes left to send: one chunk of 113
    // plus the end byte. A resumed body has neither the header block nor copy requests.
    ASSERT_TRUE(std::unique_ptr<FileInfoCustom>(
        client.resume_task(1, path, "/api/sync/upload/abc", &caller, 0, &list, 13 + 100 + 1)));
    EXPECT_EQ(ours(server.requests().back()), expected);
    EXPECT_TRUE(server.requests().back().body == chunk(file, 100, 199) + "\xff");
}

// A one-byte buffer makes the callback stop inside every part of the body, so it must remember its
// position within the header, the framing and the data, across both intervals.
TEST_F(BlockUploadTest, OneByteAtATimeGivesTheSameBody)
{
    const std::string file = generated_bytes(3, 300);
    const std::string path = dir.child("g.bin");
    write_file(path, file);
    block_http_client::first_request_data record;
    record.path = path;
    record.header = &header;
    record.intervals = new std::vector<blockinterval*>{new blockinterval{0, 99}, new blockinterval{200, 299}};
    record.interval_count = 2;
    const std::string expected = header_bytes + chunk(file, 0, 99) + chunk(file, 200, 299) + "\xff";
    std::string body;
    while (body.size() < expected.size()) {
        char byte = 0;
        ASSERT_EQ(block_http_client::first_request_callback(&byte, 1, 1, &record), 1u);
        body += byte;
    }
    EXPECT_TRUE(body == expected);
    // Tells libcurl that the body cannot be rewound, even to its start.
    EXPECT_EQ(block_http_client::seek_callback(&record, 0, SEEK_SET), CURL_SEEKFUNC_CANTSEEK);
    EXPECT_EQ(block_http_client::first_request_callback(nullptr, 1, 1, &record), CURL_READFUNC_ABORT);
}

TEST_F(BlockUploadTest, ResumedBodiesSkipWhatThePlatformHas)
{
    const std::string file = generated_bytes(9, 1000);
    const std::string path = dir.child("r.bin");
    write_file(path, file);
    // These intervals live on the stack, so the client must neither delete them nor change the
    // list. Their chunks take 113, 63 and 513 bytes, 690 with the end byte.
    blockinterval a{0, 99}, b{100, 149}, c{500, 999};
    std::vector<blockinterval*> list{&a, &b, &c};
    const std::string chunks = chunk(file, 0, 99) + chunk(file, 100, 149) + chunk(file, 500, 999) + "\xff";
    // The skips are offsets into the chunk stream: its start, inside the first framing, exactly at
    // the third chunk, 87 bytes into the third chunk's data, and at 689, where only the end byte
    // is left.
    for (std::uint64_t skip :
         {0ull, 5ull, 113ull + 63ull, 113ull + 63ull + 100ull, 113ull + 63ull + 513ull}) {
        block_http_client::resume_request_data record;
        record.path = path;
        record.intervals = &list;
        record.interval_count = 3;
        record.skip = skip;
        std::string body;
        // 37 does not divide a 113-byte chunk, so framing and data fall at varying places in the
        // buffer.
        char buffer[37];
        while (body.size() < chunks.size() - skip) {
            const std::size_t n =
                block_http_client::resume_request_callback(buffer, 1, sizeof buffer, &record);
            ASSERT_LE(n, sizeof buffer);
            // A return of 0 would mean the end of the body; failing here keeps the loop from
            // running forever on a body that ends early.
            ASSERT_GT(n, 0u);
            body.append(buffer, n);
        }
        EXPECT_TRUE(body == chunks.substr(skip)) << "skip " << skip;
        record.reset();
    }
    // Through the platform: the rest of the body after the first two chunks.
    const std::uint64_t skip = 113 + 63;
    ASSERT_TRUE(std::unique_ptr<FileInfoCustom>(
        client.resume_task(1, path, "/api/sync/upload/abc", nullptr, skip, &list, chunks.size() - skip)));
    EXPECT_TRUE(server.requests().back().body == chunks.substr(skip));
    EXPECT_EQ(list.size(), 3u) << "the caller keeps its intervals";
}

TEST_F(BlockUploadTest, StatusesBecomeTheSpecifiedExceptions)
{
    const std::string path = dir.child("s.bin");
    write_file(path, generated_bytes(0, 100));
    intervals.ranges = {{0, 99}};
    struct Case
    {
        int status;
        int type;
        std::string message;
    } cases[] = {{403, 6, ""}, {500, 0, "500"}, {404, 0, "404"}};
    for (const Case& c : cases) {
        server.push_reply(ScriptedReply::status_only(c.status).with_header("X-Brindlecove-Version", "1"));
        try {
            upload(path);
            // ADD_FAILURE, unlike FAIL, does not return, so the remaining statuses are still
            // tried.
            ADD_FAILURE() << c.status << " did not throw";
        } catch (tolvaneexception& e) {
            EXPECT_EQ(e.get_type(), c.type);
            EXPECT_EQ(e.get_msg(), c.message);
        }
    }
    // An answer that is not a file answer gives null.
    server.push_reply(ScriptedReply::ok("not json").with_header("X-Brindlecove-Version", "1"));
    EXPECT_FALSE(upload(path));
    // A resumed request answered 403 returns null without throwing.
    blockinterval whole{0, 99};
    std::vector<blockinterval*> list{&whole};
    server.push_reply(ScriptedReply::status_only(403)
                          .with_header("X-Brindlecove-Version", "1")
                          .with_header("Content-Type", "application/json"));
    EXPECT_EQ(client.resume_task(1, path, "/api/sync/upload/abc", nullptr, 0, &list, 114), nullptr);
}

TEST_F(BlockUploadTest, AnswerThatIsNotAFileIsLoggedWithoutSecrets)
{
    internationalizationmanager::get_instance()->load_static_langs(); // as the program's start does
    const std::string log_path = dir.child("log.txt");
    ASSERT_TRUE(logger::get_instance()->set_logging_to_file(log_path));
    const std::string path = dir.child("l.bin");
    write_file(path, generated_bytes(0, 100));
    intervals.ranges = {{0, 99}};
    client.set_token("tok-secret");
    server.push_reply(ScriptedReply::ok("not a file")
                          .with_header("X-Brindlecove-Version", "1")
                          .with_header("Set-Cookie", "session=cookie-secret"));
    EXPECT_FALSE(upload(path));
    // The platform's answer stays on the dump's one line: its line breaks are escapes.
    const std::string expected =
        "\\n-------\\n" + server.base_url() +
        "/api/sync/upload/abc\\n\\n[API] Code HTTP 200 reçu. upload_file_by_blocks()\\n"
        "HTTP/1.1 200 OK";
    // Waits for the closing marker of the dump. Without it, the checks that the secrets are absent
    // could pass on a log that is only half written.
    const std::string log = wait_for_content(log_path, "not a file\\n-------");
    logger::dispose();
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    EXPECT_NE(log.find("Set-Cookie: ***"), std::string::npos) << log;
    EXPECT_EQ(log.find("cookie-secret"), std::string::npos);
    EXPECT_EQ(log.find("tok-secret"), std::string::npos);
}

TEST_F(BlockUploadTest, AShortenedFileAbortsTheUpload)
{
    const std::string path = dir.child("short.bin");
    write_file(path, generated_bytes(0, 50));
    // The interval promises 100 bytes but the file holds 50, so the data runs out in the middle of
    // a chunk after the body size was already fixed.
    intervals.ranges = {{0, 99}};
    try {
        upload(path);
        FAIL() << "no exception";
    } catch (const tolvaneexception& e) {
        EXPECT_EQ(e.get_type(), 0);
        // The message holds the status code, as for 500 or 404; it is 0 because no answer arrived.
        EXPECT_EQ(e.get_msg(), "0");
    }
}

TEST_F(BlockUploadTest, BandwidthLimitHoldsOverTwoConcurrentUploads)
{
    // The limiter works in windows of a few seconds, each of which may open
    // with a second's allowance sent at once. Measured over a whole number of
    // windows, after the first one (which may have begun before the uploads),
    // the rate is the average whatever the phase of the measurement.
    using clock = std::chrono::steady_clock;
    const auto window = std::chrono::seconds(ConnectionSpeedManager::SPEED_SAMPLES_DURATION);
    const int windows = 4;
    // At 1 MiB per second the 24 MiB of both files last about 24 seconds, which must exceed the
    // five windows slept through below. A longer sample duration needs larger files.
    const std::uint64_t size = 12u * 1024 * 1024; // both together outlast the measurement
    const std::string first = dir.child("one.bin"), second = dir.child("two.bin");
    write_file(first, generated_bytes(0, size));
    write_file(second, generated_bytes(1, size));
    intervals.ranges = {{0, size - 1}};
    const double limit = 1024 * 1024;
    ConnectionSpeedManager::get_instance()->set_upload_limit(limit);
    // Each thread gets its own client, which takes over the fixture client's settings by
    // assignment. The limit is still common to both, because it sits in the single speed manager.
    auto run = [this](const std::string& path) {
        block_http_client mine;
        mine = client;
        std::vector<blockactionbase*> actions;
        std::unique_ptr<FileInfoCustom>(
            mine.upload_file_by_blocks(1, path, "/api/sync/upload/x", nullptr, &header, nullptr, &actions));
    };
    std::thread a(run, first), b(run, second);
    const auto first_byte_deadline = clock::now() + std::chrono::seconds(30);
    while (server.body_bytes_received() == 0 && clock::now() < first_byte_deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(window);
    const auto start = clock::now();
    const std::uint64_t at_start = server.body_bytes_received();
    std::this_thread::sleep_until(start + windows * window);
    const std::uint64_t at_end = server.body_bytes_received();
    // The time actually measured: a loaded machine may wake us late.
    const double seconds = std::chrono::duration<double>(clock::now() - start).count();
    // Lifting the limit lets the rest of both files go out quickly, and keeps the setting from
    // reaching later tests through the singleton.
    ConnectionSpeedManager::get_instance()->set_upload_limit(0);
    a.join();
    b.join();
    // Checked only after the joins: a failed ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the program.
    ASSERT_GT(at_start, 0u) << "no upload started";
    EXPECT_LT(at_end, 2 * size) << "the uploads ended before the measurement did";
    const double rate = (at_end - at_start) / seconds;
    EXPECT_GT(rate, limit * 0.9);
    EXPECT_LT(rate, limit * 1.1);
    RecordProperty("upload_rate_bytes_per_s", std::to_string(static_cast<long long>(rate)));
}

TEST_F(BlockUploadTest, PauseTakesEffectWithinOneSecond)
{
    const std::uint64_t size = 8u * 1024 * 1024;
    const std::string path = dir.child("p.bin");
    write_file(path, generated_bytes(0, size));
    intervals.ranges = {{0, size - 1}};
    ConnectionSpeedManager* manager = ConnectionSpeedManager::get_instance();
    // At 512 KiB per second the 8 MiB take about 16 seconds, so the upload is still far from done
    // when the pause comes, after the first 256 KiB.
    manager->set_upload_limit(512 * 1024);
    std::thread uploader([&] { upload(path); });
    while (server.body_bytes_received() < 256 * 1024)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    manager->pause_transfers();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::uint64_t paused_at = server.body_bytes_received();
    // An upload that ignored the pause would add about 768 KiB in this time, so an unchanged count
    // cannot be a matter of slow sending.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(server.body_bytes_received(), paused_at);
    // Rules out that the count stood still merely because the upload had finished.
    EXPECT_LT(paused_at, size);
    // The limit goes first, so that the resumed upload runs at full speed.
    manager->set_upload_limit(0);
    manager->unpause_transfers();
    uploader.join();
    // The pause must not lose or repeat anything: the whole file arrives, plus the 33 header
    // bytes, 13 of framing and the end byte.
    EXPECT_EQ(server.requests().back().body.size(), size + 33 + 13 + 1);
}

TEST_F(BlockUploadTest, FailureLogLeavesOutTheQueryOfThePath)
{
    internationalizationmanager::get_instance()->load_static_langs();
    const std::string log_path = dir.child("log.txt");
    ASSERT_TRUE(logger::get_instance()->set_logging_to_file(log_path));
    const std::string path = dir.child("q.bin");
    write_file(path, generated_bytes(0, 10));
    intervals.ranges = {{0, 9}};
    server.push_reply(ScriptedReply::ok("not a file").with_header("X-Brindlecove-Version", "1"));
    std::vector<blockactionbase*> actions;
    // Called directly because upload() has a fixed target without a query.
    std::unique_ptr<FileInfoCustom> result(client.upload_file_by_blocks(
        1, path, "/api/sync/upload/abc?code=query-secret", nullptr, &header, nullptr, &actions));
    EXPECT_FALSE(result);
    // The server must still get the query; it is left out of the log only, where the path is
    // followed directly by the escaped line break.
    EXPECT_EQ(server.requests().back().target, "/api/sync/upload/abc?code=query-secret");
    const std::string log = wait_for_content(log_path, "not a file\\n-------");
    logger::dispose();
    EXPECT_NE(log.find(server.base_url() + "/api/sync/upload/abc\\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("query-secret"), std::string::npos);
}

} // namespace RUVED_UNITY_ID
