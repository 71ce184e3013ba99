// The request batches of the shared-memory slot: taken whole or refused whole.
#include "ipc/appgroupbatch.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

TEST(AppGroupBatch, ReadsEveryRequestWithItsPathsJoined)
{
    // The requests have one path, two paths and no paths member at all; the last two also lack a
    // timestamp, which must not matter.
    const std::string payload =
        R"({"batchId":"batch_17","timestamp":1.5,"requests":[)"
        R"({"id":"1_100","command":"getFileStatus","paths":["/t/a.txt"],"timestamp":1.0},)"
        R"({"id":"2_100","command":"getMenus","paths":["/t/a","/t/b;c"]},)"
        R"({"id":"3_100","command":"getFolderToMonitor"}]})";
    std::string batch;
    std::vector<appgroup_request> requests;
    std::string why;
    ASSERT_TRUE(appgroupbatch::read_requests(payload, batch, requests, why)) << why;
    EXPECT_EQ(batch, "batch_17");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].argument, "/t/a.txt");
    EXPECT_EQ(requests[1].command, "getMenus");
    // The paths are joined without escaping, so /t/a and /t/b;c give the same text as three
    // separate paths would.
    EXPECT_EQ(requests[1].argument, "/t/a;/t/b;c");
    EXPECT_EQ(requests[2].argument, "");
}

struct RefusedBatch
{
    // Used as the last part of the test's name, so it must be unique in the list and made of
    // letters and digits.
    const char* name;
    std::string payload;
};

class AppGroupBatchRefused : public ::testing::TestWithParam<RefusedBatch>
{
};

TEST_P(AppGroupBatchRefused, NoRequestIsReturned)
{
    // Filled beforehand to show that a refusal leaves the caller's batch id untouched, and not
    // merely empty.
    std::string batch = "kept";
    std::vector<appgroup_request> requests;
    std::string why;
    EXPECT_FALSE(appgroupbatch::read_requests(GetParam().payload, batch, requests, why));
    // Matters most where an early element is valid: it must not be handed over when a later one
    // fails.
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(batch, "kept");
    EXPECT_FALSE(why.empty());
}

std::string eleven_requests()
{
    // Each element is well formed, with ids from 0_1 to 10_1, so only their number can be the
    // reason for the refusal.
    std::string list;
    for (int i = 0; i < 11; ++i)
        list += std::string(i ? "," : "") + R"({"id":")" + std::to_string(i) + R"(_1","command":"get_root"})";
    return R"({"batchId":"b","requests":[)" + list + "]}";
}

// Most cases spoil a single thing in an otherwise valid batch. OneElementWithoutCommand puts a
// good request before the bad one. PathWithNul uses a JSON escape, so the zero byte appears only
// after parsing. DeepNesting opens 100000 arrays and must end in a refusal, not in exhausted stack
// space.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppGroupBatchRefused,
    ::testing::Values(
        RefusedBatch{"NotJson", "test"}, RefusedBatch{"Array", R"([{"batchId":"b"}])"},
        RefusedBatch{"NoBatchId", R"({"requests":[{"id":"1_1","command":"get_root"}]})"},
        RefusedBatch{"NoRequests", R"({"batchId":"b"})"},
        RefusedBatch{"NumberBatchId", R"({"batchId":7,"requests":[{"id":"1_1","command":"get_root"}]})"},
        RefusedBatch{"EmptyRequests", R"({"batchId":"b","requests":[]})"},
        RefusedBatch{"ElevenRequests", eleven_requests()},
        RefusedBatch{
            "OneElementWithoutCommand",
            R"({"batchId":"b","requests":[{"id":"1_1","command":"cmd","paths":["1|/t/a"]},{"id":"2_1"}]})"},
        RefusedBatch{"PathNotText",
                     R"({"batchId":"b","requests":[{"id":"1_1","command":"get_status","paths":[3]}]})"},
        RefusedBatch{"PathsNotArray",
                     R"({"batchId":"b","requests":[{"id":"1_1","command":"get_status","paths":"/t"}]})"},
        RefusedBatch{
            "PathWithNul",
            R"({"batchId":"b","requests":[{"id":"1_1","command":"get_status","paths":["/t/a\u0000b"]}]})"},
        RefusedBatch{"OverLongPath",
                     R"({"batchId":"b","requests":[{"id":"1_1","command":"get_status","paths":[")" +
                         std::string(5000, 'a') + R"("]}]})"},
        RefusedBatch{"TrailingText", R"({"batchId":"b","requests":[{"id":"1_1","command":"get_root"}]} x)"},
        RefusedBatch{"DeepNesting", std::string(100000, '[')}),
    [](const ::testing::TestParamInfo<RefusedBatch>& info) { return info.param.name; });

TEST(AppGroupBatch, ResponsesAreCompactAndARepeatedIdKeepsItsLastReply)
{
    // The id 1_5 is given twice with different replies; an object can keep just one of them, and
    // the later "1 1" has to win.
    const std::string text = appgroupbatch::write_responses(
        "batch_1", {{"1_5", "0 0"}, {"2_5", "---\n3|Share|dlink_icon\n"}, {"1_5", "1 1"}});
    // In this raw literal \n is a backslash and a letter, as JSON writes a line break. Reading it
    // back below must give real line breaks again.
    EXPECT_EQ(text, R"({"batchId":"batch_1","responses":{"1_5":"1 1","2_5":"---\n3|Share|dlink_icon\n"}})");
    std::string batch;
    std::map<std::string, std::string> replies;
    ASSERT_TRUE(appgroupbatch::read_responses(text, batch, replies));
    EXPECT_EQ(replies.at("2_5"), "---\n3|Share|dlink_icon\n");
}

TEST(AppGroupBatch, DirectionOfAMessage)
{
    // The member name tells which side a message is meant for. Text that is no JSON object has no
    // such member, so the self-test's "test" counts as neither kind.
    EXPECT_TRUE(appgroupbatch::is_object_with(R"({"batchId":"b","responses":{}})", "responses"));
    EXPECT_FALSE(appgroupbatch::is_object_with(R"({"batchId":"b","requests":[]})", "responses"));
    EXPECT_FALSE(appgroupbatch::is_object_with("test", "requests"));
}

} // namespace RUVED_UNITY_ID
