/*
 * Tests the file channel to the program at three levels: finding a reply in the text of a response
 * file, appending request lines, and the full round trip of sending and waiting. The round-trip
 * tests place the response file themselves before sending, so no program has to run. An empty
 * string can be a real reply or a failure, so those tests also check the answered flag, started at
 * the opposite of the expected value to prove that the call sets it.
 */
#include "BCFinderExtension/FileIPC.h"
#include "ipc/appgroupcontainer.h"
#include "ipc/appgrouplines.h"
#include "tests/BCFinderExtension/extension_log.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A response file's text and what must be found in it for the id 7_100. The reply and lines fields
// are compared only when found is true.
struct entry_case
{
    const char* name;
    const char* content;
    bool found;
    const char* reply;
    std::size_t lines;
};

class ResponseEntry : public ::testing::TestWithParam<entry_case>
{
};

TEST_P(ResponseEntry, ReadsTheReplyOfTheId)
{
    std::string reply;
    std::size_t lines = 0;
    ASSERT_EQ(fileipc::findResponse(GetParam().content, "7_100", reply, lines), GetParam().found);
    if (GetParam().found) {
        EXPECT_EQ(reply, GetParam().reply);
        EXPECT_EQ(lines, GetParam().lines);
    }
}

// A reply runs from its id's line to the next line that starts an entry. "3|Share link|dlink_icon"
// also begins with a number and a bar but still belongs to the menu, while "8_100|OK" ends it,
// which leaves three lines. Blank lines are neither returned nor counted, yet a reply that is
// empty as a whole counts as one line.
INSTANTIATE_TEST_SUITE_P(
    Files, ResponseEntry,
    ::testing::Values(
        entry_case{"single", "7_100|1 1\n", true, "1 1", 1},
        entry_case{"menu_then_other", "7_100|---\n3|Share link|dlink_icon\n1|Lock|lock_icon\n8_100|OK\n",
                   true, "---\n3|Share link|dlink_icon\n1|Lock|lock_icon", 3},
        entry_case{"empty_reply", "7_100|\n", true, "", 1},
        entry_case{"empty_line_left_out", "7_100|---\n\n4|Upload link|\n", true, "---\n4|Upload link|", 2},
        entry_case{"others_before", "1_100|OK\n2_100|0 0\n7_100|2 2\n", true, "2 2", 1},
        entry_case{"crlf", "7_100|---\r\n3|Share|x\r\n", true, "---\n3|Share|x", 2},
        // The program may answer a repeated id again: the last entry holds.
        entry_case{"last_match", "7_100|1 1\n9_100|OK\n7_100|2 3\n", true, "2 3", 1},
        entry_case{"absent", "1_100|OK\n", false, "", 0}),
    [](const ::testing::TestParamInfo<entry_case>& info) { return std::string(info.param.name); });

TEST(RequestLine, EndsWithTheSecondBarWithoutPaths)
{
    EXPECT_EQ(fileipc::requestLine("1_5", "getFolderToMonitor", {}), "1_5|getFolderToMonitor|\n");
    EXPECT_EQ(fileipc::requestLine("2_5", "getMenus", {"/a", "/b"}), "2_5|getMenus|/a;/b\n");
}

class FileChannelTest : public ::testing::Test
{
protected:
    ruvedtest::FakeHome home;
    extensiontest::log_capture log;
    // Prepares the container as well, so a test can put a response file there before the first
    // request is sent.
    std::string ipc() { return appgroupcontainer::ipc_folder(appgroupcontainer::prepare()); }
};

// Requests from many threads all land, whole, one per line.
TEST_F(FileChannelTest, ConcurrentAppendsAreNeverLost)
{
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                std::string why;
                // Thread t uses the numbers from t * 100 to t * 100 + 49, so no two threads share
                // an id and 8 * 50 gives 400 different ones.
                const std::string id = std::to_string(t * 100 + i) + "_1";
                EXPECT_TRUE(fileipc::appendRequest(fileipc::requestLine(id, "getFileStatus", {"/s/x"}), why))
                    << why;
            }
        });
    for (std::thread& writer : writers)
        writer.join();
    std::vector<appgroup_request> requests;
    std::string why;
    // The program's own reader refuses a file of more than 64 lines; read
    // the lines here.
    const std::string content = ruvedtest::read_file(ipc() + "/bcdrive_requests.txt");
    std::set<std::string> ids;
    std::size_t lines = 0;
    for (std::string::size_type start = 0; start < content.size();) {
        const std::string::size_type end = content.find('\n', start);
        const std::string line = content.substr(start, end - start);
        // A line cut in two by another writer would lack this text in one of its halves.
        ASSERT_NE(line.find("|getFileStatus|/s/x"), std::string::npos) << line;
        ids.insert(line.substr(0, line.find('|')));
        ++lines;
        start = end + 1;
    }
    // The line count shows a lost request, the set of ids shows one written twice or overwritten
    // by another.
    EXPECT_EQ(lines, 400u);
    EXPECT_EQ(ids.size(), 400u);
}

// The program claims the file by renaming it: lines appended from then on
// go into a new file, never into the claimed one after it was read.
TEST_F(FileChannelTest, AppendAfterTheClaimGoesIntoANewFile)
{
    std::string why;
    ASSERT_TRUE(fileipc::appendRequest("1_1|getFolderToMonitor|\n", why));
    // A rename keeps the file itself, so a writer that held it open between calls would still add
    // the second line to the claimed file.
    ASSERT_EQ(std::rename((ipc() + "/bcdrive_requests.txt").c_str(), (ipc() + "/claimed").c_str()), 0);
    ASSERT_TRUE(fileipc::appendRequest("2_1|getFolderToMonitor|\n", why));
    EXPECT_EQ(ruvedtest::read_file(ipc() + "/claimed"), "1_1|getFolderToMonitor|\n");
    EXPECT_EQ(ruvedtest::read_file(ipc() + "/bcdrive_requests.txt"), "2_1|getFolderToMonitor|\n");
}

TEST_F(FileChannelTest, ArgumentWithALineBreakIsNotWritten)
{
    bool answered = true;
    // Written as it stands, this argument would put a second line into the request file, which
    // reads as a request of its own with the id 2_1. The whole request is refused instead.
    EXPECT_EQ(
        fileipc::sendRequestWithFileIPC("1_1", "sendAction", {"1|/s/a\n2_1|sendAction|1|/x"}, 1s, answered),
        "");
    EXPECT_FALSE(answered);
    EXPECT_TRUE(log.has_prefix("\xE2\x9D\x8C Failed to write request file: "));
}

TEST_F(FileChannelTest, NoEntryTimesOutAfterTheFullTimeout)
{
    // The file exists and can be read but answers another id, so the wait for 5_1 has to go on
    // until the limit.
    ruvedtest::write_file(ipc() + "/bcdrive_responses.txt", "1_1|OK\n");
    bool answered = true;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fileipc::sendRequestWithFileIPC("5_1", "getFileStatus", {"/s/a"}, 300ms, answered), "");
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the reply of another id did not end the wait early; the upper one
    // allows 300 ms of delay on a busy machine.
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 600ms);
    EXPECT_FALSE(answered);
    EXPECT_TRUE(log.has("\xE2\x8F\xB0 File IPC timeout waiting for response from main app"));
    EXPECT_TRUE(
        log.has("\xF0\x9F\x93\xA4 Sent file request to main app: getFileStatus for 1 paths (ID: 5_1)"));
}

TEST_F(FileChannelTest, EmptyEntryAnswersAtOnce)
{
    ruvedtest::write_file(ipc() + "/bcdrive_responses.txt", "5_1|\n");
    bool answered = false;
    const auto start = std::chrono::steady_clock::now();
    // The reply is the same empty string as after a timeout; only answered and the short wait
    // against a limit of 3 s tell them apart.
    EXPECT_EQ(fileipc::sendRequestWithFileIPC("5_1", "getFolderToMonitor", {}, 3s, answered), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(log.has("\xF0\x9F\x93\xA5 Received file response from main app (1 lines)"));
}

TEST_F(FileChannelTest, ResponseNotUtf8IsNoAnswerYet)
{
    // The byte 0xff never occurs in UTF-8. The entry for 5_1 is there, but the file counts as not
    // readable yet and the call runs into its 100 ms limit.
    ruvedtest::write_file(ipc() + "/bcdrive_responses.txt", "5_1|ok\xff\n");
    bool answered = true;
    EXPECT_EQ(fileipc::sendRequestWithFileIPC("5_1", "getFolderToMonitor", {}, 100ms, answered), "");
    EXPECT_FALSE(answered);
}

// No container: an empty reply, and the extension goes on.
TEST_F(FileChannelTest, MissingContainerGivesAnEmptyReply)
{
    ruvedtest::FakeHome other;
    // A plain file takes the place where the folder of the containers would have to be, so no
    // container can be made below it.
    ruvedtest::write_file(other.data() + "/group-containers", "not a folder");
    bool answered = true;
    EXPECT_EQ(fileipc::sendRequestWithFileIPC("1_1", "getFolderToMonitor", {}, 1s, answered), "");
    EXPECT_FALSE(answered);
    EXPECT_TRUE(log.has("\xE2\x9D\x8C Failed to write request file: App Group container not found"));
}

} // namespace
