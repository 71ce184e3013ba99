// The file channel's request lines and response entries.
#include "ipc/appgrouplines.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

TEST(AppGroupLines, SplitsAtTheFirstTwoBarsAndSkipsEmptyLines)
{
    std::vector<appgroup_request> requests;
    std::string why;
    // The empty line yields no request, and the last line counts although no line break ends it,
    // so three requests come out.
    ASSERT_TRUE(appgrouplines::read_requests("1_9|get_root|\n\n2_9|cmd|1|/t/a;/t/b\n3_9|get_status|/t/x",
                                             requests, why))
        << why;
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].command, "get_root");
    EXPECT_EQ(requests[0].argument, "");
    EXPECT_EQ(requests[1].argument, "1|/t/a;/t/b");
    EXPECT_EQ(requests[2].id, "3_9");
    // Writing the request out again gives its line back, with the line break added.
    EXPECT_EQ(appgrouplines::request_line(requests[1]), "2_9|cmd|1|/t/a;/t/b\n");
}

struct RefusedFile
{
    const char* name;
    std::string content;
};

class AppGroupLinesRefused : public ::testing::TestWithParam<RefusedFile>
{
};

TEST_P(AppGroupLinesRefused, TheWholeFileIsRefused)
{
    std::vector<appgroup_request> requests;
    std::string why;
    EXPECT_FALSE(appgrouplines::read_requests(GetParam().content, requests, why));
    // Holds also for the case whose first line is valid: a later bad line takes the good one down
    // with it.
    EXPECT_TRUE(requests.empty());
}

std::string many_lines(std::size_t count)
{
    // Every line is valid alone, such as 0_1|get_root|, so a refusal can only come from their
    // number.
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += std::to_string(i) + "_1|get_root|\n";
    return text;
}

// The Nul case passes its length because a string built from the bare literal would stop at the
// zero byte; the 20 bytes end with that byte. TooManyLines goes exactly one line over the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppGroupLinesRefused,
    ::testing::Values(RefusedFile{"ValidLineThenLineWithoutBars", "1_9|get_root|\nnothing here\n"},
                      RefusedFile{"OneBarOnly", "1_9|get_root\n"}, RefusedFile{"EmptyId", "|get_root|\n"},
                      RefusedFile{"EmptyCommand", "1_9||x\n"},
                      RefusedFile{"Nul", std::string("1_9|get_status|/t/a\0b\n", 20)},
                      RefusedFile{"TooManyLines", many_lines(appgrouplines::max_request_lines + 1)},
                      RefusedFile{"TooLarge", "1_9|get_status|" + std::string(70000, 'a') + "\n"}),
    [](const ::testing::TestParamInfo<RefusedFile>& info) { return info.param.name; });

TEST(AppGroupLines, AMenuEntrySpanningLinesIsJoinedBack)
{
    // The reply itself has several lines with bars. Those after the first begin with a menu
    // number, which has no underscore, and so are not mistaken for new entries.
    const std::string menu = "---\n3|Share by link|dlink_icon\n1|Lock file|lock_icon\n";
    const std::string content = appgrouplines::response_entry("4_7", "0 0") +
                                appgrouplines::response_entry("5_7", menu) +
                                appgrouplines::response_entry("6_7", "OK");
    std::string reply;
    ASSERT_TRUE(appgrouplines::find_response(content, "5_7", reply));
    // The line break that ended the menu is not part of the reply found.
    EXPECT_EQ(reply, "---\n3|Share by link|dlink_icon\n1|Lock file|lock_icon");
    ASSERT_TRUE(appgrouplines::find_response(content, "6_7", reply));
    EXPECT_EQ(reply, "OK");
    // The beginning of an id is not enough; the whole id up to the bar has to match.
    EXPECT_FALSE(appgrouplines::find_response(content, "5_", reply));
}

} // namespace RUVED_UNITY_ID
