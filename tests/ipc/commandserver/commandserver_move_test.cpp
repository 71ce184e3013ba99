// The folder-move check "m" and its notices.
#include "tests/ipc/commandserver/commandserver_fixture.h"
#include "tests/support/case_name.h"

namespace RUVED_UNITY_ID {

namespace {

using namespace commandservertest;

struct MoveCase
{
    std::string name;
    std::string request;
    std::string reply;
    std::string notice; // "" : none; else the key, the detail and "|ask" for a question
};
[[maybe_unused]] void PrintTo(const MoveCase& c, std::ostream* os)
{
    *os << c.name;
}

class FolderMove : public CommandServerTest, public ::testing::WithParamInterface<MoveCase>
{
};

// Notices are shown after the collection delay; a question at once.
std::vector<std::string> notices_after_delay(RecordingWindows& windows)
{
    // Five times the delay leaves a late timer room to fire, and it gives the cases without a
    // notice time to show a wrong one.
    std::this_thread::sleep_for(std::chrono::milliseconds(TcpServer::move_notice_delay_ms * 5));
    return windows.shown();
}

TEST_P(FolderMove, AnswersAndTells)
{
    const MoveCase& c = GetParam();
    // The case is recognised by its name, so renaming its row in the table would leave the write
    // right in place and the refusal would not come.
    if (c.name == "SourceWithoutWriteRight") {
        ruvedtest::NodeRights rights;
        rights.write = false;
        ASSERT_TRUE(platform.tree().set_rights(static_cast<std::uint64_t>(locked_id), account.id, rights,
                                               account.id));
    }
    EXPECT_EQ(ask(port, expand(c.request)).reply, expand(c.reply));
    std::vector<std::string> expected;
    if (!c.notice.empty()) {
        // The key ends at the first bar and the rest is kept with it:
        // "WARNING_FOLDER_MOVE_OUT|{sync}/full|ask" becomes the translated text followed by "|",
        // the path and "|ask". Without a bar the whole string is the key and the rest is empty.
        const std::string key = c.notice.substr(0, c.notice.find('|'));
        expected.push_back(tr(key.c_str()).toStdString() + expand(c.notice.substr(key.size())));
    }
    // The whole list is compared, so a second or unexpected notice fails the case as well.
    EXPECT_EQ(notices_after_delay(*windows), expected);
}

// In these rows "6" goes together with a notice, "5" with a source outside the tasks or unknown to
// them, and an empty reply with an allowed move or a wrong number of arguments.
INSTANTIATE_TEST_SUITE_P(
    Table, FolderMove,
    ::testing::Values(MoveCase{"SourceOutsideEveryTask", "m|/elsewhere/a|{sync}/full/a\n", "5\r\n", ""},
                      MoveCase{"NeitherFolderKnown", "m|{sync}/unknown|/elsewhere/b/c\n", "5\r\n", ""},
                      MoveCase{"WrongArgumentCount", "m|{sync}/full\n", "", ""},
                      MoveCase{"AllowedWithinTheTask", "m|{sync}/part|{sync}/full/part\n", "", ""},
                      MoveCase{"IntoTheTaskFolderItself", "m|{sync}/full|{sync}/full2\n", "", ""},
                      MoveCase{"SyncTypesRefuse", "m|{sync}/part|{sync}/place/part\n", "6\r\n",
                               "WARNING_INVALID_SYNC_TYPE_MOVE|{sync}/part"},
                      MoveCase{"SourceWithoutWriteRight", "m|{sync}/locked|{sync}/full/locked\n", "6\r\n",
                               "WARNING_MOVE_SRC_PERMISSION|{sync}/locked"},
                      MoveCase{"OutOfTheTasks", "m|{sync}/full|/elsewhere/full\n", "6\r\n",
                               "WARNING_FOLDER_MOVE_OUT|{sync}/full|ask"},
                      MoveCase{"LargeFolder", "m|{sync}/big|{sync}/full/big\n", "6\r\n",
                               "WARNING_LARGE_FOLDER_MOVE|{sync}/big|ask"}),
    ruvedtest::CaseName());

TEST_F(CommandServerTest, RefusalsOfOneReasonCloseTogetherShareOneNotice)
{
    // The targets p0, p1 and p2 differ, but source and reason are the same, which is what gathers
    // the refusals into one notice.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ask(port, expand("m|{sync}/part|{sync}/place/p" + std::to_string(i) + "\n")).reply,
                  "6\r\n");
    std::vector<std::string> shown = notices_after_delay(*windows);
    const std::string text = tr("WARNING_INVALID_SYNC_TYPE_MOVE").toStdString();
    const std::string one = base + "/part";
    // The notice lists one line for each refusal, so the same source stands there three times.
    EXPECT_EQ(shown, std::vector<std::string>{text + "|" + one + "\n" + one + "\n" + one});
    // The first notice is already out by now, so this refusal opens a new one; shown() keeps
    // earlier notices, hence 2.
    ask(port, expand("m|{sync}/part|{sync}/place/p\n"));
    shown = notices_after_delay(*windows);
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(CommandServerTest, ContinuingAMoveOutMovesTheFolderCancellingLeavesIt)
{
    const std::string out = home.root() + "/Out";
    std::filesystem::create_directories(out);
    EXPECT_EQ(ask(port, expand("m|{sync}/full|" + out + "/full\n")).reply, "6\r\n");
    EXPECT_EQ(ask(port, expand("m|{sync}/big|" + out + "/big\n")).reply, "6\r\n");
    // Questions are answered oldest first: 1 continues the move of "full", 0 cancels that of
    // "big".
    ASSERT_TRUE(windows->answer(1));
    ASSERT_TRUE(windows->answer(0));
    // Nothing waits here: the move has to be finished when answer() returns.
    EXPECT_TRUE(std::filesystem::is_directory(out + "/full"));
    EXPECT_FALSE(std::filesystem::exists(base + "/full"));
    EXPECT_TRUE(std::filesystem::is_directory(base + "/big"));
    EXPECT_FALSE(std::filesystem::exists(out + "/big"));
    const std::string text = log.text();
    EXPECT_NE(text.find("dplacement de '" + base + "/full' vers '" + out + "/full'"), std::string::npos);
    EXPECT_NE(text.find("dplacement de '" + base + "/big' vers '" + out + "/big' annul"), std::string::npos);
}

} // namespace

} // namespace RUVED_UNITY_ID
