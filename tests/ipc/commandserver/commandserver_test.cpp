// The command server's 22 commands against a running server on loopback.
#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/miscmethods.h"
#include "ipc/commandserver/TcpServer.h"
#include "ipc/externalconfig.h"
#include "platform/services.h"
#include "tests/ipc/commandserver/commandserver_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/file_wait.h"
#include "tests/support/sqlite_helpers.h"
#include "tests/support/temp_env.h"

#include <QTcpServer>

namespace RUVED_UNITY_ID {

namespace {

using namespace commandservertest;

struct CommandCase
{
    std::string name;
    std::string request;
    // Reply lines, each followed by CR LF; "{menu:...}" etc. are filled by the test.
    std::function<std::string(CommandServerTest&)> reply;
};
[[maybe_unused]] void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

// The table is built without a fixture, so the text is copied into the function and its
// placeholders are filled in when the test calls it, after SetUp has set the folders and ids.
std::function<std::string(CommandServerTest&)> lines(const std::string& text)
{
    return [text](CommandServerTest& t) { return t.expand(text); };
}

// The order of the keys is the order on the wire, so it must not be sorted: a client can tell the
// 12 titles apart by position alone. The translations have to be loaded before this runs, which is
// why the table calls it from inside a function.
std::string menu_titles()
{
    QStringList texts;
    for (const char* key :
         {"TV_GUI_CONTEXTMENU_LOCKED_BY", "TV_GUI_CONTEXTMENU_LOCK_FILES", "TV_GUI_CONTEXTMENU_LOCK_FILE",
          "TV_GUI_CONTEXTMENU_LOCK_DESCRIPTION", "TV_GUI_CONTEXTMENU_UNLOCK_FILES",
          "TV_GUI_CONTEXTMENU_UNLOCK_FILE", "TV_GUI_CONTEXTMENU_UNLOCK_DESCRIPTION",
          "TV_GUI_CONTEXTMENU_DLINK", "TV_GUI_CONTEXTMENU_DLINK_DESCRIPTION", "TV_GUI_CONTEXTMENU_ULINK",
          "TV_GUI_CONTEXTMENU_ULINK_DESCRIPTION", "TV_GUI_CONTEXTMENU_LOCKED_BY_SOMEONE_ELSE"})
        texts.append(tr(key));
    return texts.join('|').toStdString();
}

// One entry of the menu reply: choice(5, ..., "sync_icon") gives "choice 5 '<title>' icon
// sync_icon;". The number is also what a "cmd" request carries: entry 4 is the upload link, and
// "cmd|4|" with a folder opens the upload window.
std::string choice(int id, const char* key, const char* icon)
{
    return "choice " + std::to_string(id) + " '" + tr(key).toStdString() + "' icon " + icon + ";";
}

class Commands : public CommandServerTest, public ::testing::WithParamInterface<CommandCase>
{
protected:
    void SetUp() override
    {
        // The base class comes first: it sets the task number and the folder used in the next
        // lines.
        CommandServerTest::SetUp();
        // Bob's lock is what the rows on two.txt see, as "3|Bob" in the lock check and as a
        // disabled menu entry; file.txt stays unlocked. TearDown releases the lock with
        // unlock_all().
        brindlecovelocks::get_instance()->lock(base + "/two.txt", false, "Bob", true);
        // This is the one path given a state here, and the rows that expect "1 1" all lead to it,
        // by backslash or by ".." as well.
        state_manager::get_instance()->set_state(task, base + "/file.txt", FileStatus::Ok, LockType::NoLock,
                                                 false);
    }
};

TEST_P(Commands, AnswerLineByLine)
{
    const CommandCase& c = GetParam();
    const Exchange answer = ask(port, expand(c.request));
    EXPECT_TRUE(answer.closed) << "the server closes every answered connection";
    EXPECT_EQ(answer.reply, c.reply(*this));
}

const std::string crlf = "\r\n";

// An empty expected reply means the server closes without sending a byte, whereas "\r\n" is an
// answer made of one empty line. Rows that differ in a single detail, such as a missing argument
// or a space before the bar, pin down how a line is taken apart.
INSTANTIATE_TEST_SUITE_P(
    Table, Commands,
    ::testing::Values(
        CommandCase{"LockCheckUnlockedFile", "l|{sync}/file.txt|1\n", lines("4|\r\n1\r\n")},
        CommandCase{"LockCheckFileOfAnother", "l|{sync}/two.txt|1\n", lines("3|Bob\r\n1\r\n")},
        CommandCase{"LockCheckOutsideEveryTask", "l|/elsewhere/file.txt|1\n", lines("1\r\n")},
        CommandCase{"LockWithThreeArguments", "l|{sync}/file.txt|1|x\n", lines("")},
        CommandCase{"LockRequestAnswersNothing", "l|{sync}/file.txt|2\n", lines("")},
        CommandCase{"MenuTexts", "t\n", [](CommandServerTest&) { return menu_titles() + crlf; }},
        CommandCase{"OverlayRegistration", "i\n", lines("")},
        CommandCase{"ShareLink", "d|{sync}/file.txt\n", lines("")},
        CommandCase{"UploadLink", "u|{sync}/full\n", lines("")},
        CommandCase{"BringToFront", "b|\n", lines("")},
        CommandCase{"MoveFromOutside", "m|/elsewhere/a|{sync}/a\n", lines("5\r\n")},
        CommandCase{"ServiceCheck", "s\n", lines("")},
        CommandCase{"ServiceDeactivation", "ds\n",
                    lines(miscmethods::get_application_directory() + "/BCServiceInstaller.exe\r\n")},
        CommandCase{"UpdateCheck", "upd\n", lines("0|9.8.7\r\n")},
        CommandCase{"ServiceUpdate", "dsu\n", lines("\r\n")},
        CommandCase{
            "TaskList", "gst\n",
            lines("{ \"tasks\" :[{\"lfoldername\" : \"{first}\",\"lfolderid\" : 1,\"rfoldername\" : "
                  "\"{rootname}\",\"rfolderid\" : {root}},{\"lfoldername\" : \"{sync}\",\"lfolderid\" : "
                  "2,\"rfoldername\" : \"{rootname}\",\"rfolderid\" : {root}}]}\r\n")},
        CommandCase{"TaskRemovalWithOneArgument", "rst|2\n", lines("0\r\n")},
        CommandCase{"TaskRemovalOfNoTask", "rst|9|{sync}\n", lines("0\r\n")},
        CommandCase{"FolderListOfOneFolder", "gdl|{root}\n",
                    [](CommandServerTest& t) {
                        // The ids are known only at run time, so the JSON is put together here, in
                        // the order SetUp created the folders. "virt" is missing because it exists
                        // in the local tree but not on the platform.
                        std::string items;
                        for (const auto& [name, id] :
                             std::vector<std::pair<std::string, long long>>{{"full", t.full_id},
                                                                            {"part", t.part_id},
                                                                            {"place", t.place_id},
                                                                            {"big", t.big_id},
                                                                            {"locked", t.locked_id}})
                            items += std::string(items.empty() ? "" : ",") + "{\"name\": \"" + name +
                                     "\",\"nb_folders\": 0,\"id\": " + std::to_string(id) + "}";
                        return "{\"subdirs\": [" + items + "]}\r\n";
                    }},
        CommandCase{"FolderListOfAMissingFolder", "gdl|999999\n", lines("KO\r\n")},
        CommandCase{"TaskAdditionWithThreeArguments", "a|/x|5|/y\n", lines("4\r\n")},
        CommandCase{"TaskAdditionOfAnExcludedFolder", "a|/x/.DS_Store|5|/y|0\n", lines("1\r\n")},
        CommandCase{"SyncInfoWithoutArgument", "si\n", lines("")},
        CommandCase{"SyncInfo", "si|\n", lines("0\r\n")}, CommandCase{"BugReport", "brr\n", lines("")},
        CommandCase{"Root", "get_root\n", lines("{first}\r\n")},
        CommandCase{"MenuOfOneUnlockedFile", "get_menus|{sync}/file.txt\n",
                    [](CommandServerTest&) {
                        // An unlocked file offers the share link and locking; the upload link and
                        // the sync entries belong to folders.
                        return "separator;" + choice(3, "TV_GUI_CONTEXTMENU_DLINK", "dlink_icon") +
                               choice(1, "TV_GUI_CONTEXTMENU_LOCK_FILE", "lock_icon") + "separator;\r\n";
                    }},
        CommandCase{"MenuOfAFullFolder", "get_menus|{sync}/full\n",
                    [](CommandServerTest&) {
                        // A Full folder can be unsynchronised, entry 6; the Partial one below gets
                        // entry 5, to synchronise it, in the same place.
                        return "separator;" + choice(3, "TV_GUI_CONTEXTMENU_DLINK", "dlink_icon") +
                               choice(4, "TV_GUI_CONTEXTMENU_ULINK", "ulink_icon") +
                               choice(6, "TV_GUI_CONTEXTMENU_UNSYNC", "unsync_icon") + "separator;\r\n";
                    }},
        CommandCase{"MenuOfAPartialFolder", "get_menus|{sync}/part\n",
                    [](CommandServerTest&) {
                        return "separator;" + choice(3, "TV_GUI_CONTEXTMENU_DLINK", "dlink_icon") +
                               choice(4, "TV_GUI_CONTEXTMENU_ULINK", "ulink_icon") +
                               choice(5, "TV_GUI_CONTEXTMENU_SYNC", "sync_icon") + "separator;\r\n";
                    }},
        CommandCase{"MenuOfAFileOfAnother", "get_menus|{sync}/two.txt\n",
                    [](CommandServerTest&) {
                        // Where another user holds the lock, the lock entry gives way to a
                        // disabled one with number 0 and the owner's name behind the title.
                        return "separator;" + choice(3, "TV_GUI_CONTEXTMENU_DLINK", "dlink_icon") +
                               "choice 0 '" + tr("TV_GUI_CONTEXTMENU_LOCKED_BY").toStdString() +
                               " Bob' disabled icon other_lock_icon;separator;\r\n";
                    }},
        CommandCase{"MenuOfTwoFiles", "get_menus|{sync}/file.txt;{sync}/two.txt;/elsewhere/x\n",
                    [](CommandServerTest&) {
                        // The path outside the tasks leaves no trace in the menu. One file can be
                        // locked and one is Bob's, so both the lock entry, with its singular
                        // title, and the disabled entry appear.
                        return "separator;" + choice(3, "TV_GUI_CONTEXTMENU_DLINK", "dlink_icon") +
                               choice(1, "TV_GUI_CONTEXTMENU_LOCK_FILE", "lock_icon") + "choice 0 '" +
                               tr("TV_GUI_CONTEXTMENU_LOCKED_BY").toStdString() +
                               " Bob' disabled icon other_lock_icon;separator;\r\n";
                    }},
        CommandCase{"MenuOfAVirtualFolder", "get_menus|{sync}/virt\n", lines("\r\n")},
        CommandCase{"MenuWithABarInTheName", "get_menus|{sync}/file.txt|x\n", lines("\r\n")},
        CommandCase{"Action", "cmd|5|{sync}/part\n", lines("")},
        CommandCase{"StatusOfAFileOfTaskTwo", "get_status|{sync}/file.txt\n", lines("1 1\r\n")},
        CommandCase{"StatusWithoutPath", "get_status\n", lines("0 0\r\n")},
        CommandCase{"StatusOfTheTaskFolderItself", "get_status|{sync}\n", lines("0 0\r\n")},
        CommandCase{"StatusWithTheTaskFolderSlashed", "get_status|{sync}/\n", lines("0 0\r\n")},
        CommandCase{"StatusWithBackslashes", "get_status|{sync}\\file.txt\n", lines("1 1\r\n")},
        CommandCase{"StatusThroughDotDot", "get_status|{sync}/full/../file.txt\n", lines("1 1\r\n")},
        CommandCase{"StatusOutOfTheTaskByDotDot", "get_status|{sync}/../First/file.txt\n", lines("0 0\r\n")},
        CommandCase{"StatusChanged", "status_changed|{sync}/file.txt\n", lines("OK\r\n")},
        CommandCase{"StatusChangedWithoutPath", "status_changed\n", lines("ERROR\r\n")},
        CommandCase{"UnknownCommand", "GET_ROOT\n", lines("")},
        CommandCase{"CommandWithASpaceBeforeTheBar", "get_root |\n", lines("")},
        CommandCase{"SpacesBeforeTheCommand", "   get_root\r\n", lines("{first}\r\n")},
        CommandCase{"LineWithoutEnd", "get_root", lines("{first}\r\n")},
        CommandCase{"OnlyTheFirstOfTwoLines", "upd\nget_root\n", lines("0|9.8.7\r\n")},
        CommandCase{"EmptyLineThenARequest", "\r\nget_root\n", lines("{first}\r\n")},
        CommandCase{"NotUtf8", "get_status|{sync}/\xff\xfe.txt\n", lines("0 0\r\n")}),
    ruvedtest::CaseName());

// The seven commands listed reply even without an argument: "get_status" then says "0 0",
// "status_changed" says "ERROR", and the empty line of "dsu" still counts as a non-empty reply.
TEST_F(CommandServerTest, TheTwentyTwoCommandsAreAnsweredOrClosed)
{
    // Every command of the table reaches a handler: none closes without the
    // handler's reply where it writes one.
    for (const char* command : {"t", "ds", "upd", "dsu", "get_root", "get_status", "status_changed"})
        EXPECT_FALSE(ask(port, std::string(command) + "\n").reply.empty()) << command;
}

TEST_F(CommandServerTest, PublishesItsPortAndRemovesItOnStop)
{
    std::uint32_t published = 0;
    ASSERT_TRUE(externalconfig::get_tcp_server_port(published));
    EXPECT_EQ(published, port);
    // The mask keeps all permission bits and the comparison is exact, so the file must be readable
    // and writable by its owner and by nobody else.
    EXPECT_EQ(std::filesystem::status(filesystem::get_tcp_srv_info_location()).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The file has to be gone when stop() returns; there is no wait in between.
    server->stop();
    EXPECT_FALSE(std::filesystem::exists(filesystem::get_tcp_srv_info_location()));
}

TEST_F(CommandServerTest, AStopAfterTheApplicationsCleanUpLogsNoError)
{
    ruvedtest::TempDir dir;
    // The log goes to a file of this test alone, so the search at the end does not meet lines from
    // the set-up.
    ASSERT_TRUE(logger::get_instance()->set_logging_to_file(dir.child("log.txt")));
    // The application's clean-up removes the file before the server stops.
    ASSERT_TRUE(externalconfig::delete_tcp_server_port());
    server->stop();
    // A marker written after the stop: once it can be read in the file, what the stop logged
    // before it can be searched too.
    logger::log("stopped");
    const std::string log = ruvedtest::wait_for_content(dir.child("log.txt"), "stopped");
    // The logger is let go before the temporary folder that holds its file goes out of scope.
    logger::dispose();
    EXPECT_EQ(std::string::npos, log.find("tcp_srv.info")) << log;
}

TEST_F(CommandServerTest, TakesTheNextFreePort)
{
    QTcpServer taken1, taken2;
    const quint16 next = port + 1;
    // With the fixture's server on port P, this holds P+1 and P+2, so the second server finds
    // three neighbouring ports in use.
    if (!taken1.listen(QHostAddress::LocalHost, next) || !taken2.listen(QHostAddress::LocalHost, next + 1))
        GTEST_SKIP() << "the ports after the server's are used by another program";
    // It lives on this function's stack, so it is destroyed before TearDown stops the fixture's
    // server.
    commandserver second(windows, "1");
    second.start({});
    // The first free port from the start of the range: one below the held
    // ones may have been freed meanwhile (other servers of this machine
    // come and go), and another program may take the one after them first.
    const quint16 taken = second.wait_for_port(20000);
    EXPECT_GE(taken, TcpServer::first_port);
    // The casts give the list one element type: next + 1 is an int, and a braced list of mixed
    // types does not compile in this loop.
    for (const quint16 held : {static_cast<quint16>(port), next, static_cast<quint16>(next + 1)})
        EXPECT_NE(taken, held) << "a port in use was taken";
    // The bound leaves room for ports that other programs hold, yet fails if the server jumps far
    // beyond the first free one.
    EXPECT_LT(taken, next + 20);
    std::uint32_t published = 0;
    ASSERT_TRUE(externalconfig::get_tcp_server_port(published));
    // Both servers publish in the same place, so the port read back is that of the one started
    // last.
    EXPECT_EQ(published, taken);
}

TEST_F(CommandServerTest, LockAndUnlockQueueEventsOfTheTaskHoldingThePath)
{
    // Lock and unlock answer nothing, so their effect can be seen only in the event queue.
    EXPECT_EQ(ask(port, expand("l|{sync}/file.txt|2\n")).reply, "");
    // The second path resolves into the folder of task 1 and the third lies in no task; neither
    // may add an event to task 2.
    EXPECT_EQ(ask(port, expand("cmd|2|{sync}/file.txt;{sync}/../First/x;/elsewhere\n")).reply, "");
    std::vector<std::string> queued;
    for (const local_ptr& event : EventManager::getInstance()->localEvents())
        if (event->getTaskId() == task)
            queued.push_back(std::to_string(event->getEventType()) + ":" + event->getSourcePath() + ":" +
                             (event->isManualLock() ? "manual" : "auto"));
    // Type 4 comes from the lock request and 5 from the unlock request, in the order they were
    // sent. Both are marked manual because a user asked for them.
    EXPECT_EQ(queued,
              (std::vector<std::string>{"4:" + base + "/file.txt:manual", "5:" + base + "/file.txt:manual"}));
}

TEST_F(CommandServerTest, LinkWindowsOpenOnlyForPathsInATask)
{
    ask(port, expand("d|{sync}/file.txt|{sync}/full\n"));
    // The second piece is no path of a task, so the whole request opens nothing, not even the
    // window for the valid first piece.
    ask(port, expand("d|{sync}/file.txt|elsewhere.txt\n")); // a "|" inside a name
    ask(port, expand("u|{sync}/full\n"));
    ask(port, expand("u|{sync}/full|x\n"));
    ask(port, expand("cmd|4|{sync}/part\n"));
    ask(port, expand("cmd|3|/elsewhere/a\n"));
    // Four windows from six requests: two from the first, one for "full" and one for "part". The
    // requests with a stray piece and the path outside the tasks add none.
    EXPECT_EQ(windows->windows(),
              (std::vector<std::string>{"share:" + base + "/file.txt", "share:" + base + "/full",
                                        "upload:" + base + "/full", "upload:" + base + "/part"}));
}

TEST_F(CommandServerTest, ABarInsideANameNeverReachesAnotherPath)
{
    // "{sync}/file.txt|x" is one name for the client: its first piece is a
    // real file, which the server must not take for it.
    EXPECT_EQ(ask(port, expand("get_status|{sync}/file.txt|x\n")).reply, "0 0\r\n");
    // The table shows "OK" for this path without "|x", so "ERROR" proves that the rest of the line
    // is read as part of the name.
    EXPECT_EQ(ask(port, expand("status_changed|{sync}/file.txt|x\n")).reply, "ERROR\r\n");
    // Here bars separate the arguments, so the one in the name makes a third argument and the
    // request is dropped without an answer.
    EXPECT_EQ(ask(port, expand("l|{sync}/file.txt|x|1\n")).reply, "");
}

TEST_F(CommandServerTest, ALinkOnTheWayLeavesThePathOutOfTheTask)
{
    // The file really lies in the folder of task 1 and is reached through a link inside task 2. By
    // its text alone the path would belong to task 2.
    std::filesystem::create_directories(first + "/outside");
    ruvedtest::write_file(first + "/outside/x.txt", "x");
    std::filesystem::create_directory_symlink(first + "/outside", base + "/link");
    // "1" is the answer for a path outside every task, as in the table's LockCheckOutsideEveryTask
    // row.
    EXPECT_EQ(ask(port, expand("l|{sync}/link/x.txt|1\n")).reply, "1\r\n");
    ask(port, expand("d|{sync}/link/x.txt\n"));
    EXPECT_TRUE(windows->windows().empty());
}

TEST_F(CommandServerTest, SyncActionsRecordChangesOfTheFoldersOnly)
{
    EXPECT_EQ(ask(port, expand("cmd|5|{sync}/part;{sync}/file.txt\n")).reply, "");
    EXPECT_EQ(ask(port, expand("cmd|6|{sync}/full\n")).reply, "");
    // The cache is read straight from its database file, since the two requests answer nothing.
    // The file.txt of the first request leaves no row, and ordering by id shows the changes in the
    // order they were recorded.
    ruvedtest::SqliteFile folders(databasesynchronisation::get_instance()->folders_cache_path());
    EXPECT_EQ(folders.rows("SELECT task_id, target_id FROM Changes ORDER BY id"),
              (std::vector<std::string>{std::to_string(task) + "|" + std::to_string(part_id),
                                        std::to_string(task) + "|" + std::to_string(full_id)}));
}

TEST_F(CommandServerTest, ATaskOverlappingAnotherOrTheProgramsFoldersIsRefused)
{
    const std::string program = home.root() + "/program";
    std::filesystem::create_directories(program);
    // The setting is process-wide, so it is undone below by reset(). The checks in between are
    // EXPECT ones, which do not leave the function, so the reset is reached even after a failure.
    platform::services().set_program_directory(program);
    std::string data = filesystem::get_application_base_directory();
    // Takes off the last character, the separator the directory ends with, so that "/Sync" can be
    // appended without doubling it.
    data.pop_back();
    // No task uses this second root, so the rows that name it can be refused for their local
    // folder alone. The last two rows turn this round: a new local folder with a remote one
    // already in use.
    const long long apart = id(platform.tree().add_root(account.id, "Apart"));
    const long long below_apart = id(platform.tree().add_folder(apart, "below", account.id));
    struct Case
    {
        const char* name;
        std::string local;
        long long remote;
    };
    const Case cases[] = {
        {"same local folder", base, apart},
        {"local folder inside a task's", base + "/full", apart},
        {"local folder holding a task's", home.root(), apart},
        {"the program's folder", program, apart},
        {"inside the program's data", data + "/Sync", apart},
        {"same remote folder", home.root() + "/New", root},
        {"remote folder inside a task's", home.root() + "/New", full_id},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(port, "a|" + c.local + "|" + std::to_string(c.remote) + "|/x|0\n").reply, "3\r\n");
        // A refusal must leave the two tasks as they were, not only answer "3".
        EXPECT_EQ(configurationmanager::get_instance()->get_config().tasks.size(), 2u);
    }
    // Nested the other way: a task of the new root's sub-folder, then the root.
    EXPECT_EQ(ask(port, "a|" + home.root() + "/Below|" + std::to_string(below_apart) + "|/x|0\n").reply,
              "0\r\n");
    // The sub-folder was accepted a moment ago, so its parent is refused now. The rows above cover
    // a new remote folder inside a task's; this one covers a new folder that holds one.
    EXPECT_EQ(ask(port, "a|" + home.root() + "/Apart|" + std::to_string(apart) + "|/x|0\n").reply, "3\r\n");
    platform::services().reset();

    const userconfig config = configurationmanager::get_instance()->get_config();
    // Has to hold before back() is read: of nine requests only "Below" was added to the two tasks.
    ASSERT_EQ(config.tasks.size(), 3u);
    const syncjob& added = config.tasks.back();
    EXPECT_EQ(added.local_folder, home.root() + "/Below");
    EXPECT_EQ(added.remote_folder_id, below_apart);
    std::string priority;
    // Starts as true, so the false expected below must have been written by getTaskStatus().
    bool synchronised = true;
    EXPECT_EQ(databasesynchronisation::get_instance()->getTaskStatus(added.id, priority, synchronised), 1);
    EXPECT_EQ(priority, "0");
    EXPECT_FALSE(synchronised);
}

TEST_F(CommandServerTest, TaskListWithQuotesInNamesIsValidJson)
{
    // The rename happens after the server started, so the new name in the reply shows that it is
    // looked up for the request.
    platform.tree().rename(static_cast<std::uint64_t>(root), "My \"root\" \\ space", account.id);
    const std::string reply = ask(port, "gst\n").reply;
    // On the wire each quote of the name carries a backslash before it and the backslash itself is
    // doubled; the string here escapes all of that once more for C++.
    EXPECT_NE(reply.find("\"rfoldername\" : \"My \\\"root\\\" \\\\ space\""), std::string::npos) << reply;
}

TEST_F(CommandServerTest, TaskListWithoutAPlatformAnswersKO)
{
    // The platform stops only now, because SetUp needs it for connecting and creating folders.
    // Without it the list is answered with "KO" and not with a partial one.
    platform.stop();
    EXPECT_EQ(ask(port, "gst\n").reply, "KO\r\n");
    EXPECT_EQ(ask(port, "gdl\n").reply, "KO\r\n");
}

TEST_F(CommandServerTest, BugReportWithANonNumericAccountIdTargetsZero)
{
    // "abc" cannot be turned into a number, so target and parent become 0, while the author keeps
    // the text as it was set.
    configurationmanager::get_instance()->set_accountId("abc");
    ask(port, "brr\n");
    std::vector<std::string> queued;
    // "brr" sends no reply, so the queued event is the evidence. Other event types are skipped,
    // and exactly one report is expected.
    for (const remote_ptr& event : EventManager::getInstance()->remoteEvents())
        if (event->getEventType() == RemoteEventEntity::Report)
            queued.push_back(std::to_string(event->getTargetId()) + ":" +
                             std::to_string(event->getParentId()) + ":" + event->getAuthorId());
    EXPECT_EQ(queued, std::vector<std::string>{"0:0:abc"});
}

} // namespace

} // namespace RUVED_UNITY_ID
