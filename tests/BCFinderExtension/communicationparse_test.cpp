/*
 * Checks the text formats that CommunicationManager reads and writes, without a running program:
 * replies go into its static parsers as plain strings and the results are compared field by field.
 * Where a parser drops or rejects input, a log_capture alive during the call also checks the log
 * line. The last two tests cover the sending side, where selections become cache keys and paths
 * become an action argument that appgrouplines must split back into the same paths.
 */
#include "BCFinderExtension/CommunicationManager.h"
#include "ipc/appgrouplines.h"
#include "tests/BCFinderExtension/extension_log.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// One reply with the pair it must parse to. The name becomes part of the test's name, so it has to
// be unique in the table and free of spaces and punctuation.
struct status_case
{
    const char* name;
    const char* reply;
    FileStatusType status;
    FileLockType lock;
};

class StatusReply : public ::testing::TestWithParam<status_case>
{
};

TEST_P(StatusReply, ReadsTheStatusAndLockNumbers)
{
    const auto parsed = CommunicationManager::parseStatusResponse(GetParam().reply);
    EXPECT_EQ(parsed.first, GetParam().status);
    EXPECT_EQ(parsed.second, GetParam().lock);
}

// The two numbers fall back separately: "7 1" loses only its status, "1 4" only its lock, and "x1
// 3" still reports the lock. A second space costs the lock, so "1  3" gives ok with noLock. A sign
// is accepted, which makes "+5" online, while -3 matches no lock. With a single part, as in "5",
// neither number is used.
INSTANTIATE_TEST_SUITE_P(
    Replies, StatusReply,
    ::testing::Values(
        status_case{"ok_free", "1 1", FileStatusType::ok, FileLockType::noLock},
        status_case{"syncing_other", "2 3", FileStatusType::synchronizing, FileLockType::lockedBySomeoneElse},
        status_case{"error_mine", "6 2", FileStatusType::error, FileLockType::lockedByMe},
        status_case{"no_state", "0 0", FileStatusType::none, FileLockType::noLock},
        status_case{"unknown_status", "7 1", FileStatusType::none, FileLockType::noLock},
        status_case{"unknown_lock", "1 4", FileStatusType::ok, FileLockType::noLock},
        status_case{"two_spaces", "1  3", FileStatusType::ok, FileLockType::noLock},
        status_case{"signed", "+5 -3", FileStatusType::online, FileLockType::noLock},
        status_case{"not_a_number", "x1 3", FileStatusType::none, FileLockType::lockedBySomeoneElse},
        status_case{"one_part", "5", FileStatusType::none, FileLockType::noLock},
        status_case{"empty", "", FileStatusType::none, FileLockType::noLock}),
    [](const ::testing::TestParamInfo<status_case>& info) { return std::string(info.param.name); });

TEST(StatusReplyLog, OnePartIsAnInvalidFormat)
{
    extensiontest::log_capture log;
    CommunicationManager::parseStatusResponse("5");
    EXPECT_TRUE(log.has("\xF0\x9F\x93\x9D Invalid status response format: 5"));
}

TEST(MenuReply, ReadsItemsSkippingSeparatorsAndBadLines)
{
    extensiontest::log_capture log;
    // Seven lines go in and four items come out. Blanks around "  1|Lock|lock_icon  " are trimmed,
    // the fourth part of the Sync line is dropped, and "separator" has no bar, so it is logged as
    // invalid.
    const std::vector<MenuItem> items = CommunicationManager::parseMenuResponse(
        "---\n3|Share link|dlink_icon\n4|Upload link|\n  1|Lock|lock_icon  \nseparator\n\n5|Sync|icon|extra");
    // The expected items put the title first and the command second, the reverse of the reply's
    // order. The empty third part of "4|Upload link|" becomes nullopt, not an empty string.
    const std::vector<MenuItem> expected{{"Share link", "3", std::string("dlink_icon")},
                                         {"Upload link", "4", std::nullopt},
                                         {"Lock", "1", std::string("lock_icon")},
                                         {"Sync", "5", std::string("icon")}};
    EXPECT_EQ(items, expected);
    EXPECT_TRUE(log.has("\xE2\x9A\xA0\xEF\xB8\x8F Invalid menu line format: separator"));
    EXPECT_TRUE(log.has("\xF0\x9F\x93\x9D Parsed menu item: Upload link (cmd: 4, icon: nil)"));
    EXPECT_TRUE(log.has("\xF0\x9F\x93\x9D Parsed 4 menu items from response"));
}

TEST(MenuReply, EmptyReplyGivesNoItem)
{
    extensiontest::log_capture log;
    EXPECT_TRUE(CommunicationManager::parseMenuResponse("").empty());
    EXPECT_TRUE(log.has("\xF0\x9F\x93\x9D Empty menu response"));
}

TEST(MenuCacheKey, SameSelectionInAnyOrderOrThroughALinkSharesTheKey)
{
    ruvedtest::FakeHome home;
    const std::string a = home.home() + "/a", b = home.home() + "/b";
    ruvedtest::write_file(a, "a");
    ruvedtest::write_file(b, "b");
    // The files and the link really exist, so that the link can be resolved to a when the key is
    // built.
    ASSERT_EQ(::symlink(a.c_str(), (home.home() + "/link").c_str()), 0);
    EXPECT_EQ(CommunicationManager::cacheKey({a, b}), CommunicationManager::cacheKey({b, a}));
    EXPECT_EQ(CommunicationManager::cacheKey({home.home() + "/link", b}),
              CommunicationManager::cacheKey({a, b}));
    // Without this check a key that ignored its paths would pass the two comparisons above.
    EXPECT_NE(CommunicationManager::cacheKey({a}), CommunicationManager::cacheKey({b}));
}

// A name holding the separators stays one path on the program's side.
TEST(ActionArgument, SeparatorsInNamesAreEscapedAndReadBackWhole)
{
    // "/s/100%3B" already looks like an escaped semicolon; it has to come back unchanged and not
    // as "/s/100;".
    const std::vector<std::string> paths{"/s/a;b", "/s/c|d", "/s/100%3B", "/s/line\nbreak", "/s/plain"};
    const std::string argument = CommunicationManager::actionArgument(1, paths);
    // The argument starts with "1|", so the command's bar sits at index 1 and a search from index
    // 2 must find no other. The same two characters are cut off below before the paths are split.
    EXPECT_EQ(argument.find('|'), 1u);
    EXPECT_EQ(argument.find('|', 2), std::string::npos);
    EXPECT_EQ(argument.find('\n'), std::string::npos);
    EXPECT_EQ(appgrouplines::split_paths(argument.substr(2)), paths);
}

} // namespace
