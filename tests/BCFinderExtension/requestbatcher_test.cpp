/*
 * Drives RequestBatcher over a real slot: requests enter through addRequest, the test reads the
 * JSON batch on the program's side through slot_peer, replies under the batch's id, and every
 * completion puts its text into a future. Ten requests, or 10 ms without a new one, send a batch;
 * the cases about timing move that clock by hand. A reply that is missing, foreign or unreadable
 * still completes the request, with an empty text, so no caller is left waiting.
 */
#include "BCFinderExtension/RequestBatcher.h"
#include "tests/BCFinderExtension/extension_log.h"
#include "tests/BCFinderExtension/slot_peer.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <future>

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// One request whose reply lands in a future.
struct waiting_request
{
    // Shared because the completion is kept in a copyable function object, while a promise can
    // only be moved. The completion's copy also keeps the promise alive if it runs after this
    // object is gone.
    std::shared_ptr<std::promise<std::string>> promise = std::make_shared<std::promise<std::string>>();
    // Initialised from `promise`, so it has to be declared after it.
    std::future<std::string> reply = promise->get_future();

    Request make(const std::string& id, std::vector<std::string> paths = {})
    {
        Request request;
        request.id = id;
        request.command = "getFileStatus";
        request.paths = std::move(paths);
        request.timestamp = system_clock::now();
        // A promise takes one value only; a second completion of the same request would throw.
        request.completion = [promise = promise](const std::string& text) { promise->set_value(text); };
        return request;
    }
};

// The batch timer's clock, moved by the test only.
class manual_batch_clock
{
public:
    // The returned function points back to this object, so the clock has to outlive the batcher.
    // The tests declare it first for that reason.
    RequestBatcher::clock_fn fn()
    {
        return [this] { return steady_clock::time_point(milliseconds(now_.load())); };
    }
    void advance(milliseconds by) { now_ += by.count(); }

private:
    // Atomic because the batcher reads the clock from another thread while the test advances it.
    std::atomic<long long> now_{1000};
};

QJsonObject parsed(const std::string& message)
{
    // Text that is not a JSON object gives an empty one, so the checks on its fields fail instead
    // of crashing.
    return QJsonDocument::fromJson(QByteArray::fromStdString(message)).object();
}

class RequestBatcherTest : public ::testing::Test
{
protected:
    // Declared first, because `ipc` and `peer` both map the container beneath it when they are
    // built.
    ruvedtest::FakeHome home;
    extensiontest::log_capture log;
    MemoryMappedIPC ipc;
    extensiontest::slot_peer peer;
};

TEST_F(RequestBatcherTest, BatchCarriesEveryRequestAndEachGetsItsReply)
{
    RequestBatcher batcher(ipc);
    waiting_request one, two, three;
    batcher.addRequest(one.make("1_100", {"/s/a"}));
    batcher.addRequest(two.make("2_100"));
    batcher.addRequest(three.make("3_100", {"/s/b", "/s/c"}));
    const std::optional<std::string> batch = peer.next_batch();
    ASSERT_TRUE(batch);
    const QJsonObject object = parsed(*batch);
    const std::string id = object.value("batchId").toString().toStdString();
    EXPECT_EQ(id.rfind("batch_", 0), 0u);
    EXPECT_TRUE(object.value("timestamp").isDouble());
    // The batch keeps the order in which the requests were added, so they can be checked by
    // position.
    const QJsonArray requests = object.value("requests").toArray();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].toObject().value("id").toString(), "1_100");
    EXPECT_EQ(requests[1].toObject().value("paths").toArray().size(), 0);
    EXPECT_EQ(requests[2].toObject().value("paths").toArray()[1].toString(), "/s/c");
    EXPECT_TRUE(requests[2].toObject().value("timestamp").isDouble());
    // The reply lacks the second request: it completes with "".
    ASSERT_TRUE(peer.reply(R"({"batchId":")" + id + R"(","responses":{"1_100":"1 1","3_100":"2 3"}})"));
    // get() waits for the completion, so the checks need no pause of their own.
    EXPECT_EQ(one.reply.get(), "1 1");
    EXPECT_EQ(two.reply.get(), "");
    EXPECT_EQ(three.reply.get(), "2 3");
    // Waited for, as this line may be logged slightly after the last completion; the line about
    // sending was due before the batch could be read.
    EXPECT_TRUE(log.wait_for("\xF0\x9F\x93\xA5 Received batch response for 3 requests"));
    EXPECT_TRUE(log.has("\xF0\x9F\x93\xA6 Sent batch of 3 requests (ID: " + id + ")"));
}

TEST_F(RequestBatcherTest, TenthRequestSendsAtOnceNinthWaitsForTheTimer)
{
    manual_batch_clock clock;
    RequestBatcher batcher(ipc, clock.fn());
    // Sized once, so each request has its own promise and the elements are never moved.
    std::vector<waiting_request> waits(10);
    for (int i = 0; i < 9; ++i)
        batcher.addRequest(waits[i].make(std::to_string(i + 1) + "_1"));
    // Nine wait for the timer's 10 ms, which do not pass...
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(appgroupregion::waiting(peer.region.data()));
    // ...the tenth sends them all before its call returns.
    batcher.addRequest(waits[9].make("10_1"));
    // Checked with no pause, while the clock has still not moved, so only the count can have sent
    // the batch.
    EXPECT_TRUE(appgroupregion::waiting(peer.region.data()));
    const std::optional<std::string> batch = peer.next_batch();
    ASSERT_TRUE(batch);
    EXPECT_EQ(parsed(*batch).value("requests").toArray().size(), 10);
}

// The requests come at 0, 5, 10 and 15 ms of the manual clock. At the second check it reads 10,
// when the first request's own timer would have run out, and at the last check 20. The batch is
// due at 25, 10 ms after the fourth request, which the final advance reaches.
TEST_F(RequestBatcherTest, EachNewRequestPostponesTheBatch)
{
    manual_batch_clock clock;
    RequestBatcher batcher(ipc, clock.fn());
    std::vector<waiting_request> waits(4);
    for (int i = 0; i < 4; ++i) {
        batcher.addRequest(waits[i].make(std::to_string(i + 1) + "_1"));
        // 5 ms after each: 15 ms from the first, past its own timer.
        clock.advance(5ms);
        // Real time, for the batcher's thread to notice the moved clock and send if it were going
        // to.
        std::this_thread::sleep_for(15ms);
        EXPECT_FALSE(appgroupregion::waiting(peer.region.data())) << "sent after request " << i + 1;
    }
    // 10 ms after the last one.
    clock.advance(5ms);
    const std::optional<std::string> batch = peer.next_batch();
    ASSERT_TRUE(batch);
    EXPECT_EQ(parsed(*batch).value("requests").toArray().size(), 4);
}

TEST_F(RequestBatcherTest, TheBatchLeavesWhenItsTimerRunsOut)
{
    manual_batch_clock clock;
    RequestBatcher batcher(ipc, clock.fn());
    waiting_request one;
    batcher.addRequest(one.make("1_2"));
    clock.advance(9ms);
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(appgroupregion::waiting(peer.region.data()));
    // Makes exactly 10 ms, so the batch is due when the time is reached, not only once it is
    // exceeded.
    clock.advance(1ms);
    const std::optional<std::string> batch = peer.next_batch();
    ASSERT_TRUE(batch);
    EXPECT_EQ(parsed(*batch).value("requests").toArray().size(), 1);
}

struct refused_reply
{
    const char* name;
    // The test replaces the mark itself, because the id is known only once the batch has been
    // read; it is not a printf format.
    const char* message; // %s: the batch's id
};

class RefusedReply : public RequestBatcherTest, public ::testing::WithParamInterface<refused_reply>
{
};

// Not the batch's reply: the batch completes with "" once its poll is over
// (3 s in the program, a shorter poll here).
TEST_P(RefusedReply, BatchTimesOutAtTheEndOfItsPoll)
{
    const milliseconds limit = 1000ms;
    // Uses the real clock, as the length of the wait is what is measured.
    RequestBatcher batcher(ipc, steady_clock::now, limit);
    waiting_request one;
    // Taken before the request is added, so the measured time holds the 10 ms timer as well as the
    // poll. Anything from 900 ms up to 1800 ms passes.
    const auto start = steady_clock::now();
    batcher.addRequest(one.make("1_5"));
    const std::optional<std::string> batch = peer.next_batch();
    ASSERT_TRUE(batch);
    std::string message = GetParam().message;
    const std::string::size_type at = message.find("%s");
    // "garbage" has no mark and "other_batch" keeps its fixed id, so both are sent unchanged.
    if (at != std::string::npos)
        message.replace(at, 2, parsed(*batch).value("batchId").toString().toStdString());
    ASSERT_TRUE(peer.reply(message));
    EXPECT_EQ(one.reply.get(), "");
    const auto waited = steady_clock::now() - start;
    EXPECT_GE(waited, limit - 100ms);
    EXPECT_LT(waited, limit + 800ms);
    EXPECT_TRUE(log.wait_for("\xE2\x8F\xB0 Batch response timeout for 1 requests"));
}

// The first reply is well formed but names another batch, the second has the right id with a
// number where a string belongs, and the third is not JSON at all.
INSTANTIATE_TEST_SUITE_P(
    Replies, RefusedReply,
    ::testing::Values(refused_reply{"other_batch", R"({"batchId":"batch_1","responses":{"1_5":"1 1"}})"},
                      refused_reply{"number_reply", R"({"batchId":"%s","responses":{"1_5":1}})"},
                      refused_reply{"not_json", "garbage"}),
    [](const ::testing::TestParamInfo<refused_reply>& info) { return std::string(info.param.name); });

TEST_F(RequestBatcherTest, NonJsonMessageIsLoggedAsUnparsable)
{
    RequestBatcher batcher(ipc);
    waiting_request one;
    batcher.addRequest(one.make("1_6"));
    // Taking the batch out of the slot makes room for the reply.
    ASSERT_TRUE(peer.next_batch());
    ASSERT_TRUE(peer.reply("garbage"));
    // Only the log is of interest here, so the test does not wait for the request to complete.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(log.has_prefix("\xE2\x9D\x8C Failed to parse batch response: "));
}

// Two batches in flight: the second waits for the free slot instead of
// replacing the first, and a reply taken by the other batch's poll still
// reaches its batch.
TEST_F(RequestBatcherTest, ConcurrentBatchesAreNeitherReplacedNorMixedUp)
{
    RequestBatcher batcher(ipc);
    waiting_request one, two;
    batcher.addRequest(one.make("1_7"));
    // Well past the 10 ms timer, so the first request leaves as a batch of its own and the second
    // cannot join it.
    std::this_thread::sleep_for(40ms);
    batcher.addRequest(two.make("2_7"));
    std::this_thread::sleep_for(40ms);
    const std::optional<std::string> first = peer.next_batch();
    ASSERT_TRUE(first);
    // The second batch can enter the slot only after the read above has emptied it.
    const std::optional<std::string> second = peer.next_batch();
    ASSERT_TRUE(second);
    const std::string first_id = parsed(*first).value("batchId").toString().toStdString();
    const std::string second_id = parsed(*second).value("batchId").toString().toStdString();
    EXPECT_NE(first_id, second_id);
    EXPECT_EQ(parsed(*first).value("requests").toArray()[0].toObject().value("id").toString(), "1_7");
    EXPECT_EQ(parsed(*second).value("requests").toArray()[0].toObject().value("id").toString(), "2_7");
    // Answered in the other order.
    ASSERT_TRUE(peer.reply(R"({"batchId":")" + second_id + R"(","responses":{"2_7":"two"}})"));
    // The slot holds one message, so the next reply has to wait until this one is taken; 200 waits
    // of 5 ms allow about a second.
    for (int i = 0; i < 200 && appgroupregion::waiting(peer.region.data()); ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(peer.reply(R"({"batchId":")" + first_id + R"(","responses":{"1_7":"one"}})"));
    EXPECT_EQ(one.reply.get(), "one");
    EXPECT_EQ(two.reply.get(), "two");
}

TEST_F(RequestBatcherTest, UninitialisedSlotFailsTheBatchAtOnce)
{
    // A second home, set up after the fixture mapped its own slot, so only the object built below
    // meets the unusable container.
    ruvedtest::FakeHome other;
    ruvedtest::write_file(other.data() + "/group-containers", "not a folder");
    MemoryMappedIPC broken;
    RequestBatcher batcher(broken);
    waiting_request one;
    batcher.addRequest(one.make("1_8"));
    // Far shorter than the 3 s poll, so a request that waited for a reply instead of failing at
    // the send would not be ready.
    ASSERT_EQ(one.reply.wait_for(500ms), std::future_status::ready);
    EXPECT_EQ(one.reply.get(), "");
    EXPECT_TRUE(log.has("\xE2\x9D\x8C Failed to send batch"));
}

} // namespace
