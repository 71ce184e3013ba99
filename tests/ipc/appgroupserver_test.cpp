// The program's side of the extension's channel, served by its monitor
// thread and driven by a client that plays the extension.
#include "storage/selectivesyncstore.h"
#include "tests/ipc/appgroup_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace RUVED_UNITY_ID {

using namespace appgrouptest;

namespace {

// The requests whose answers both channels must give alike.
struct asked
{
    const char* name;
    request what;
    std::string expected;
};

} // namespace

// The expectations are kept as data, so the shared-memory channel and the file channel can be
// asked the same list and compared with the same answers.
class AppGroupServer : public AppGroupTest
{
protected:
    // A member function and not a constant, because the paths exist only once the fixture has made
    // its folders. Some tests call it twice in one line, so it must give the same cases in the
    // same order each time.
    std::vector<asked> table()
    {
        // The number given to entry() matches the one the action tests send back before the bar: 1
        // locks, 2 unlocks, 3 shares, 4 uploads, 5 and 6 change a folder's sync type. Changing a
        // number here means changing those tests too.
        const std::string dlink = entry(3, "TV_GUI_CONTEXTMENU_DLINK", "dlink_icon");
        const std::string ulink = entry(4, "TV_GUI_CONTEXTMENU_ULINK", "ulink_icon");
        return {
            {"Root", {"get_root", {}}, task1},
            {"StatusOfAFile", {"getFileStatus", {task1 + "/doc.txt"}}, "1 1"},
            {"StatusLockedByMe", {"get_status", {task1 + "/mine.txt"}}, "1 2"},
            {"StatusWithoutState", {"get_status", {task1 + "/unknown.txt"}}, "0 0"},
            {"StatusEmpty", {"get_status", {}}, "0 0"},
            {"MenuOfAnUnlockedFile",
             {"getMenus", {task1 + "/doc.txt"}},
             "---\n" + dlink + entry(1, "TV_GUI_CONTEXTMENU_LOCK_FILE", "lock_icon")},
            {"MenuOfMineAndOthers",
             {"get_menus", {task1 + "/mine.txt", task1 + "/other.txt"}},
             "---\n" + dlink + entry(2, "TV_GUI_CONTEXTMENU_UNLOCK_FILE", "unlock_icon") +
                 entry(0, "TV_GUI_CONTEXTMENU_LOCKED_BY_OTHER_FILE", "other_lock_icon")},
            {"MenuOfAFullFolder",
             {"getMenus", {task1 + "/full"}},
             "---\n" + dlink + ulink + entry(6, "TV_GUI_CONTEXTMENU_UNSYNC", "unsync_icon")},
            {"MenuOfAPlaceholderFolder",
             {"getMenus", {task1 + "/ph"}},
             "---\n" + dlink + ulink + entry(5, "TV_GUI_CONTEXTMENU_SYNC", "sync_icon")},
            {"MenuOfTwoFolders",
             {"getMenus", {task1 + "/full", task1 + "/nosync"}},
             "---\n" + dlink + entry(6, "TV_GUI_CONTEXTMENU_UNSYNC", "unsync_icon")},
        };
    }
    // Mostly the edges. An unknown file inside a task still gets the separator and one entry,
    // while a path outside the tasks, or a selection with the virtual folder in it, gets an empty
    // menu. Command names are case-sensitive.
    std::vector<asked> more()
    {
        const std::string dlink = entry(3, "TV_GUI_CONTEXTMENU_DLINK", "dlink_icon");
        return {
            {"MenuOfANoSyncFolder",
             {"getMenus", {task1 + "/nosync"}},
             "---\n" + dlink + entry(4, "TV_GUI_CONTEXTMENU_ULINK", "ulink_icon")},
            {"MenuWithAVirtualFolder", {"getMenus", {task1 + "/doc.txt", task1 + "/virt"}}, ""},
            {"MenuOfUnknownItems", {"getMenus", {task1 + "/unknown.txt"}}, "---\n" + dlink},
            {"MenuOutsideTheTasks", {"getMenus", {outside + "/secret.txt"}}, ""},
            {"StatusOutsideTheTasks", {"get_status", {outside + "/secret.txt"}}, "0 0"},
            {"OtherLetterCase", {"GETMENUS", {task1 + "/doc.txt"}}, "UNKNOWN_COMMAND"},
            {"StatusChanged", {"statusChanged", {task1 + "/doc.txt"}}, "OK"},
        };
    }

    // Replies are paired with cases by position, so the sizes must agree before the loop indexes
    // them. A failed ASSERT here leaves only this helper; the calling test goes on.
    void check(const std::vector<asked>& cases, const std::optional<std::vector<std::string>>& replies)
    {
        ASSERT_TRUE(replies.has_value());
        ASSERT_EQ(replies->size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ((*replies)[i], cases[i].expected) << cases[i].name;
    }
    static std::vector<request> requests_of(const std::vector<asked>& cases)
    {
        std::vector<request> out;
        for (const asked& c : cases)
            out.push_back(c.what);
        return out;
    }
};

TEST_F(AppGroupServer, TitlesHaveTexts)
{
    // A lookup that merely handed its key back would put the raw key in the menu. Comparing with
    // the key catches that without fixing the wording of the texts.
    for (const char* key : {"TV_GUI_CONTEXTMENU_DLINK", "TV_GUI_CONTEXTMENU_LOCKED_BY_OTHER_FILES",
                            "TV_GUI_CONTEXTMENU_UNSYNC"})
        EXPECT_NE(title(key), key);
}

TEST_F(AppGroupServer, BadgesMenusAndFolderThroughTheSharedMemory)
{
    MacAppGroupServer& s = start();
    ASSERT_TRUE(s.memoryMapped());
    client extension(container());
    ASSERT_TRUE(extension.map());
    check(table(), extension.send_batch(requests_of(table())));
    // A second batch over the same mapping shows that the slot can be used again once the first
    // answer has been taken.
    check(more(), extension.send_batch(requests_of(more())));
}

// What the server tells the console (the client's console.txt): plain words
// of this desktop, no pictograms.
TEST_F(AppGroupServer, ItsConsoleLinesArePlainText)
{
    // Capturing begins before the server starts, so that its start-up lines are examined as well.
    testing::internal::CaptureStdout();
    MacAppGroupServer& s = start();
    client extension(container());
    ASSERT_TRUE(extension.map());
    check(table(), extension.send_batch(requests_of(table())));
    // This is not JSON, so it is refused, and the line printed about the failure joins the
    // captured text.
    EXPECT_FALSE(s.processMemoryMappedRequest("test"));
    // The monitor thread must have ended before the capture is closed, or a late line from it
    // could escape the checks.
    s.stop();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(out.empty());
    // Where char is signed, the cast is essential: the byte 0xE2 would be -30, which is below
    // 0x80, and would pass as plain text.
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
    })) << out;
    for (const char* foreign : {"Mac", "App Group", "permission prompt"})
        EXPECT_EQ(out.find(foreign), std::string::npos) << foreign << " in:\n" << out;
}

TEST_F(AppGroupServer, BadgesMenusAndFolderThroughTheFiles)
{
    start();
    client extension(container());
    std::vector<asked> cases = table();
    // For example "---\nA\n" is expected as "---\nA". The test for an empty string comes first
    // because back() on an empty string is undefined, and some cases do expect an empty answer.
    for (asked& c : cases)
        if (!c.expected.empty() && c.expected.back() == '\n')
            c.expected.pop_back(); // the reader joins the lines of an entry without the last line end
    check(cases, extension.send_lines(requests_of(cases)));
    std::vector<asked> rest = more();
    for (asked& c : rest)
        if (!c.expected.empty() && c.expected.back() == '\n')
            c.expected.pop_back();
    check(rest, extension.send_lines(requests_of(rest)));
    // The request file has to be gone after the answers: the server takes it away when it reads
    // it.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(extension.ipc() + "/bcdrive_requests.txt")));
}

TEST_F(AppGroupServer, TheStatusIsAskedInThePathsOwnTask)
{
    ruvedtest::write_file(task2 + "/b.txt", "b");
    state_manager::get_instance()->register_task(2, task2);
    // Only task 2 knows this file. Synchronizing without a lock is answered "2 1"; a lookup that
    // finds no state would give "0 0", as it does for unknown.txt in the table.
    state_manager::get_instance()->set_state(2, task2 + "/b.txt", FileStatus::Synchronizing, LockType::NoLock,
                                             false);
    start();
    client extension(container());
    const auto replies = extension.send_lines({{"get_status", {task2 + "/b.txt"}}});
    ASSERT_TRUE(replies);
    EXPECT_EQ(replies->front(), "2 1");
}

TEST_F(AppGroupServer, LockActionRunsLocksThePermissionsAndPostsTheChangeLater)
{
    start();
    client extension(container());
    ASSERT_TRUE(extension.map());
    const std::string doc = task1 + "/doc.txt";
    // An action's argument is the menu number, a bar and the path, all in the first string of the
    // request.
    const auto replies = extension.send_batch({{"sendAction", {"1|" + doc}}});
    ASSERT_TRUE(replies);
    EXPECT_EQ(replies->front(), "OK");
    EXPECT_EQ(actions->seen(), std::vector<std::string>{"1 file lock " + doc});
    // The lock takes the group's write permission away: the file goes from 0664 to 0644.
    EXPECT_EQ(mode(doc), 0644);
    // The reply comes before the notification, so the test has to wait for the post instead of
    // looking once.
    ASSERT_TRUE(eventually([&] { return !notes->posted().empty(); }));
    EXPECT_EQ(posted_paths(),
              std::vector<std::string>{"BCFinderStatusChanged {\"paths\":[\"" + doc + "\"]}"});
    // The server also leaves its last response and the folder to monitor in this JSON file, which
    // must be readable by its owner only.
    const QJsonObject suite =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(ruvedtest::read_file(container() + "/defaults.json")))
            .object();
    EXPECT_EQ(suite.value("response").toString(), "OK");
    EXPECT_EQ(suite.value("folderToMonitor").toString().toStdString(), task1);
    EXPECT_EQ(mode(container() + "/defaults.json"), 0600);

    // "cmd" is handled like "sendAction". After the unlock only the owner's write bit is tested,
    // so the other permission bits are left open.
    ASSERT_TRUE(extension.send_batch({{"cmd", {"2|" + doc}}}));
    EXPECT_EQ(actions->seen().back(), "1 file unlock " + doc);
    EXPECT_EQ(mode(doc) & 0200, 0200);
}

TEST_F(AppGroupServer, LockAndUnlockThroughALinkAndDotDotChangeNothingOutside)
{
    namespace fs = std::filesystem;
    // Both folders must really exist. Otherwise the path would lead nowhere, and the unchanged
    // mode would prove nothing.
    fs::create_directories(outside + "/deep");
    fs::create_directories(outside + "/files");
    const std::string target = outside + "/files/x";
    ruvedtest::write_file(target, "not ours");
    // With this link, task1/lnk/.. is the parent of outside/deep, so task1/lnk/../files/x opens
    // outside/files/x. Removing "lnk/.." from the text before following the link would wrongly
    // place the file inside the task.
    fs::create_directory_symlink(outside + "/deep", task1 + "/lnk");
    // Read as text it is task1/files/x; the system walks the link first.
    const std::string through = task1 + "/lnk/../files/x";
    start();
    client extension(container());
    ASSERT_TRUE(extension.map());
    struct Case
    {
        const char* name;
        const char* action;
        fs::perms before;
    };
    // Each starting mode is one the action would visibly change: a lock would turn 0664 into 0644,
    // and an unlock would add the owner's write bit to 0444.
    for (const Case& c : {Case{"lock", "1|", fs::perms(0664)}, Case{"unlock", "2|", fs::perms(0444)}}) {
        SCOPED_TRACE(c.name);
        fs::permissions(target, c.before);
        const auto replies = extension.send_batch({{"sendAction", {c.action + through}}});
        ASSERT_TRUE(replies);
        // A refused action is answered "OK" as well, so the reply says nothing about the refusal;
        // the mode and the recorded actions do.
        EXPECT_EQ(replies->front(), "OK");
        EXPECT_EQ(mode(target), static_cast<int>(c.before));
        // The record is not cleared between the two passes, so it must still be empty after the
        // second.
        EXPECT_TRUE(actions->seen().empty());
    }
    fs::permissions(target, fs::perms(0644));
}

TEST_F(AppGroupServer, LinkActionsAndUnknownNumbers)
{
    start();
    client extension(container());
    const std::string doc = task1 + "/doc.txt";
    // Only the first path carries the number and the bar; further paths of the same request follow
    // plainly. Here "3|doc" and mine.txt become one share of two files.
    const auto replies = extension.send_lines({{"sendAction", {"3|" + doc, task1 + "/mine.txt"}},
                                               {"sendAction", {"4|" + task1 + "/full"}},
                                               {"sendAction", {"x|" + doc}},
                                               {"sendAction", {"no bar"}}});
    ASSERT_TRUE(replies);
    EXPECT_EQ(*replies, (std::vector<std::string>{"OK", "OK", "OK", "OK"}));
    // "x|" and the text without a bar are answered "OK" too but start nothing, which leaves two
    // actions for four requests.
    EXPECT_EQ(actions->seen(), (std::vector<std::string>{"share " + doc + "," + task1 + "/mine.txt",
                                                         "upload " + task1 + "/full"}));
    // Share, upload and the unknown number post at once; without "|" nothing is posted.
    EXPECT_EQ(notes->posted().size(), 3u);
}

TEST_F(AppGroupServer, SynchroniseChangesTheFolderSyncType)
{
    // The slot is shared by the whole process. What it held is kept here and put back at the end,
    // so that later tests don't run with the store installed by this one.
    const std::shared_ptr<selective_sync_store> previous = selective_sync_store_slot().get();
    selectivesyncstore::install();
    start();
    client extension(container());
    ASSERT_TRUE(extension.send_lines({{"sendAction", {"5|" + task1 + "/ph"}}}));
    // The sync type is read from the database itself, so the test sees what was stored and not
    // merely that the action was accepted.
    EXPECT_EQ(static_cast<int>(db->getFolderSyncType(1, QString::fromStdString(task1 + "/ph"))),
              static_cast<int>(FolderInfoCustom::Full));
    // Stop synchronising: the folder becomes a placeholder, the file beside it is skipped.
    ASSERT_TRUE(extension.send_lines({{"sendAction", {"6|" + task1 + "/full", task1 + "/doc.txt"}}}));
    EXPECT_EQ(static_cast<int>(db->getFolderSyncType(1, QString::fromStdString(task1 + "/full"))),
              static_cast<int>(FolderInfoCustom::PlaceHolder));
    selective_sync_store_slot().install(previous);
}

// Parameter values are built when the tests are registered, before any fixture has made its
// folders. That is why the argument holds marks that the test body replaces.
struct RefusedAction
{
    const char* name;
    std::string argument; // "<task1>" and "<outside>" stand for the folders
};

class AppGroupRefusedPaths : public AppGroupServer, public ::testing::WithParamInterface<RefusedAction>
{
};

TEST_P(AppGroupRefusedPaths, NothingIsDoneOutsideTheTaskFolders)
{
    start();
    client extension(container());
    ASSERT_TRUE(extension.map());
    std::string argument = GetParam().argument;
    // Each mark is replaced until none is left, so "1|<task1>/link/secret.txt" becomes "1|", the
    // real folder and "/link/secret.txt". The search restarts at the front every time, so a folder
    // name containing its own mark would never let it end.
    for (const auto& [mark, folder] :
         {std::pair<std::string, std::string>{"<task1>", task1}, {"<outside>", outside}})
        for (std::string::size_type at; (at = argument.find(mark)) != std::string::npos;)
            argument.replace(at, mark.size(), folder);
    // substr(2) drops "1|", so the menu is asked for the same path as the action. It relies on a
    // number of one digit; for the argument "1|" it gives an empty path.
    const auto replies =
        extension.send_batch({{"sendAction", {argument}}, {"getMenus", {argument.substr(2)}}});
    ASSERT_TRUE(replies);
    EXPECT_EQ((*replies)[0], "OK");
    EXPECT_EQ((*replies)[1], "");
    // A lock posts its change some time after the reply. That nothing was posted can only be
    // judged after a pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_TRUE(actions->seen().empty());
    EXPECT_TRUE(notes->posted().empty());
    EXPECT_EQ(mode(outside + "/secret.txt"), 0664);
}

// DotDot and ThroughALink begin with the task folder as text but lead out of it. OneOfTwoOutside
// puts a good file first: nothing may be done to doc.txt either, so the refusal must come before
// the first action.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppGroupRefusedPaths,
    ::testing::Values(RefusedAction{"Outside", "1|<outside>/secret.txt"},
                      RefusedAction{"DotDot", "1|<task1>/../outside/secret.txt"},
                      RefusedAction{"ThroughALink", "1|<task1>/link/secret.txt"},
                      RefusedAction{"OneOfTwoOutside", "1|<task1>/doc.txt;<outside>/secret.txt"},
                      RefusedAction{"EmptyPath", "1|"}, RefusedAction{"Relative", "1|doc.txt"}),
    [](const ::testing::TestParamInfo<RefusedAction>& info) { return info.param.name; });

TEST_F(AppGroupServer, AMalformedBatchIsTakenAndRefusedWhole)
{
    start();
    client extension(container());
    ASSERT_TRUE(extension.map());
    const std::string doc = task1 + "/doc.txt";
    // The first request is a valid lock, the second has no "command". Had the server acted while
    // still reading, doc.txt would already be locked when the fault was found.
    extension.write_message(R"({"batchId":"batch_1","requests":[{"id":"1_1","command":"cmd","paths":["1|)" +
                            doc + R"("]},{"id":"2_1","paths":[]}]})");
    // The flag falling to 0 shows that the message was taken. The pause after it gives a wrong
    // answer time to appear, which would raise the flag again.
    ASSERT_TRUE(eventually([&] { return extension.flag() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(extension.flag(), 0u); // no answer written
    EXPECT_TRUE(actions->seen().empty());
    EXPECT_EQ(mode(doc), 0664);
    // The next batch is answered as usual.
    const auto replies = extension.send_batch({{"get_status", {}}});
    ASSERT_TRUE(replies);
    EXPECT_EQ(replies->front(), "0 0");
}

TEST_F(AppGroupServer, AMalformedRequestFileIsRefusedWhole)
{
    start();
    client extension(container());
    const std::string doc = task1 + "/doc.txt";
    // The first line alone would lock doc.txt; the second cannot be split into its fields, and so
    // the whole file is dropped without an answer.
    extension.write_request_file("1_1|cmd|1|" + doc + "\nno bars at all\n");
    ASSERT_TRUE(eventually(
        [&] { return !QFile::exists(QString::fromStdString(extension.ipc() + "/bcdrive_requests.txt")); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(extension.read_responses(), "");
    EXPECT_TRUE(actions->seen().empty());
    EXPECT_EQ(mode(doc), 0664);
    // The line has the right fields, but its id is over 70000 characters long. The file must be
    // removed all the same, or it would stay in the way of later requests.
    extension.write_request_file(std::string(70000, 'a') + "_1|get_root|\n");
    ASSERT_TRUE(eventually(
        [&] { return !QFile::exists(QString::fromStdString(extension.ipc() + "/bcdrive_requests.txt")); }));
    EXPECT_EQ(extension.read_responses(), "");
}

TEST_F(AppGroupServer, MessagesThatAreNotForTheProgramStayInTheSlot)
{
    start();
    client extension(container());
    ASSERT_TRUE(extension.map());
    // Requests and answers share the one slot. This message has the shape of an answer, and a
    // server that took it would rob the extension of a reply it had not yet read.
    extension.write_message(R"({"batchId":"batch_9","responses":{}})");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(extension.flag(), 1u);
    // Flag set with length 0: ignored, and the file channel is still served.
    extension.write_message("", 0);
    const auto replies = extension.send_lines({{"get_root", {}}});
    ASSERT_TRUE(replies);
    EXPECT_EQ(replies->front(), task1);
    EXPECT_EQ(extension.flag(), 1u);
}

TEST_F(AppGroupServer, ABatchHandledDirectlyIsAnsweredInTheSlot)
{
    MacAppGroupServer& s = start(jobs());
    // With the monitor stopped, nothing else takes from the slot while the test calls the server
    // itself. The mapping outlives stop(), so the answer can still be written.
    s.stop();
    client extension(container());
    ASSERT_TRUE(extension.map());
    testing::internal::CaptureStdout();
    // The request has no "paths" and is accepted: they may be left out, unlike "command".
    EXPECT_TRUE(
        s.processMemoryMappedRequest(R"({"batchId":"b","requests":[{"id":"1_1","command":"get_root"}]})"));
    EXPECT_FALSE(s.processMemoryMappedRequest("test"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Processing batch b with 1 requests"), std::string::npos) << out;
    EXPECT_NE(out.find("Failed to parse batch JSON: "), std::string::npos) << out;
    // The refused "test" came after the good batch and must not have overwritten its answer.
    EXPECT_EQ(extension.take().value_or(""), R"({"batchId":"b","responses":{"1_1":")" + task1 + R"("}})");
}

TEST_F(AppGroupServer, StartUpFilesAreWrittenPrivately)
{
    start();
    const std::string c = container();
    EXPECT_EQ(ruvedtest::read_file(c + "/testWrite.txt"), "Test writing to App Group\n");
    EXPECT_EQ(ruvedtest::read_file(c + "/folderToMonitor.txt"), task1);
    const QJsonObject status =
        QJsonDocument::fromJson(QByteArray::fromStdString(ruvedtest::read_file(c + "/main_app_status.json")))
            .object();
    EXPECT_TRUE(status.value("running").toBool());
    EXPECT_GT(status.value("timestamp").toDouble(), 1.6e9);
    EXPECT_EQ(mode(c), 0700);
    EXPECT_EQ(mode(c + "/IPC"), 0700);
    for (const char* file :
         {"/testWrite.txt", "/folderToMonitor.txt", "/main_app_status.json", "/IPC/shared_memory.dat"})
        EXPECT_EQ(mode(c + file), 0600) << file;
    // The response file is made with the first answer, so one request has to be served before its
    // mode can be checked.
    client extension(c);
    ASSERT_TRUE(extension.send_lines({{"get_root", {}}}));
    EXPECT_EQ(mode(c + "/IPC/bcdrive_responses.txt"), 0600);
}

TEST_F(AppGroupServer, WithoutTasksNoFolderIsGiven)
{
    start({});
    client extension(container());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(container() + "/folderToMonitor.txt")));
    // The request is still answered, with an empty string. An extension that got no reply at all
    // could not tell this from a server that isn't running.
    const auto replies = extension.send_lines({{"getFolderToMonitor", {}}});
    ASSERT_TRUE(replies);
    EXPECT_EQ(replies->front(), "");
}

TEST_F(AppGroupServer, TheResponseFileKeepsOnlyRecentEntries)
{
    const std::string ipc = container() + "/IPC";
    // The server has not started yet, so the test makes the folder itself in order to leave an old
    // response in it.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(ipc)));
    ruvedtest::write_file(ipc + "/bcdrive_responses.txt", "7_1|left by an earlier run\n");
    MacAppGroupServer& s = start();
    // Entries are kept for 100 ms. "0 0" is written first, the test sleeps 200 ms, and writing the
    // next answer drops it, leaving only the one with the task folder.
    s.setResponseRetention(std::chrono::milliseconds(100));
    client extension(container());
    ASSERT_TRUE(extension.send_lines({{"get_status", {}}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(extension.send_lines({{"get_root", {}}}));
    const std::string content = extension.read_responses();
    EXPECT_EQ(content.find("earlier run"), std::string::npos);
    EXPECT_EQ(content.find("0 0"), std::string::npos) << content;
    EXPECT_NE(content.find(task1), std::string::npos);
}

TEST_F(AppGroupServer, AStuckWriterDoesNotBlockTheMonitor)
{
    start();
    client extension(container());
    // A FIFO in place of the request file: opening it for reading would wait
    // for a writer that never comes.
    ASSERT_EQ(::mkfifo((extension.ipc() + "/bcdrive_requests.txt").c_str(), 0600), 0);
    ASSERT_TRUE(extension.map());
    // One monitor thread serves both channels, so if it hung on opening the FIFO this batch would
    // get no answer.
    const auto replies = extension.send_batch({{"get_root", {}}});
    ASSERT_TRUE(replies);
    EXPECT_EQ(replies->front(), task1);
}

TEST_F(AppGroupServer, StopJoinsTheMonitorAndLaterBatchesWaitUnanswered)
{
    MacAppGroupServer& s = start();
    client extension(container());
    ASSERT_TRUE(extension.map());
    ASSERT_TRUE(extension.send_batch({{"get_root", {}}}));
    s.stop();
    EXPECT_FALSE(s.monitorRunning());
    // The client still writes its message, but nobody takes it. The flag therefore stays at 1,
    // even after the server object has gone.
    EXPECT_FALSE(extension.send_batch({{"get_root", {}}}, std::chrono::milliseconds(300)));
    server.reset(); // unmaps after the join
    EXPECT_EQ(extension.flag(), 1u);
}

TEST_F(AppGroupServer, AContainerThatIsALinkIsNotUsedAndSaidOnce)
{
    const std::string elsewhere = home.root() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(elsewhere)));
    // mkpath makes the parents along with the container, and rmdir then removes just the last
    // folder, so the link can stand exactly in its place.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(container())));
    ASSERT_TRUE(QDir().rmdir(QString::fromStdString(container())));
    ASSERT_EQ(::symlink(elsewhere.c_str(), container().c_str()), 0);
    testing::internal::CaptureStdout();
    MacAppGroupServer s(actions);
    // The passes are run by hand, without the monitor thread. Several are needed to show that the
    // message isn't repeated on each one.
    for (int pass = 0; pass < 3; ++pass)
        s.servePass();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(s.memoryMapped());
    std::size_t count = 0;
    for (std::string::size_type at = 0;
         (at = out.find("File-manager extension folder not found", at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(count, 1u) << out;
    // Nothing may have been written through the link into the folder it points to.
    EXPECT_TRUE(QDir(QString::fromStdString(elsewhere)).isEmpty());
}

} // namespace RUVED_UNITY_ID
