// The reports that keep no record (stopped tasks, deleted content, the
// task-start report), what the handlers forget in the task's trees, and the
// records and runner the registry is built on.
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "errors/async_exec.h"
#include "model/folders_manager.h"
#include "platform/recording_services.h"
#include "platform/services.h"
#include "tests/errors/error_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/folder_tree_builders.h"

#include <gmock/gmock.h>

namespace errortest {
namespace RUVED_UNITY_ID {
namespace {

// The user-interface messages sit in one process-wide group, so it is drained before and after
// each test. A record left there by the set-up or by an earlier test would otherwise be taken for
// the report being checked.
class TaskReportTest : public ErrorRegistryTest
{
protected:
    TaskReportTest()
    {
        // The expected strings are looked up by key in text(), so the language tables have to be
        // loaded before a test asks for one.
        internationalizationmanager::get_instance()->load_static_langs();
        take_gui_messages();
    }
    ~TaskReportTest() override { take_gui_messages(); }

    // "<type> <message>" of every record posted for the user interface.
    static std::vector<std::string> take_gui_messages()
    {
        std::vector<std::string> out;
        // Each raw pointer goes into a unique_ptr at once, so the record is freed when its turn
        // ends, even if reading a field throws.
        for (bus_record* raw : msgdispatch::get_instance()->get_group(containerkeys::GUI_MSGS, true)) {
            const std::unique_ptr<bus_record> record(raw);
            out.push_back(std::to_string(record->get<guilogging::guilogging>(containerkeys::TYPE)) + " " +
                          record->get<std::string>(containerkeys::MESSAGE));
        }
        return out;
    }
    // Waits (bounded) for the first record for the user interface.
    static std::vector<std::string> wait_gui_messages()
    {
        // A steady clock keeps the 20-second limit correct if the system time is changed. On a
        // timeout the result is empty, so the caller's comparison fails instead of the test
        // hanging. Only the first non-empty batch is returned; a message posted later stays in the
        // group.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<std::string> out = take_gui_messages();
        while (out.empty() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            out = take_gui_messages();
        }
        return out;
    }
    static std::string text(const std::string& key, const std::string& folder)
    {
        return internationalizationmanager::get_instance()->get_translation_for(key, folder);
    }
};

struct InaccessibleCase
{
    std::string name;
    // Passed on to the handler as is; it decides which of the two texts the user gets. The task is
    // expected to be removed in both cases.
    bool deleted;
    std::string key;
};

API_CASE_PRINTER(InaccessibleCase)

class RemoteFolderInaccessible : public TaskReportTest, public ::testing::WithParamInterface<InaccessibleCase>
{
};

TEST_P(RemoteFolderInaccessible, ReturnsAtOnceThenStopsAndRemovesTheTaskAndTellsTheUser)
{
    // Closing the gate first holds the task stop in mid-run. A handler that waited for the stop
    // would never come back to this test, which is how returning at once is proved.
    stopper->gate.close();
    registry->handle_remote_folder_inaccessible(task_id, sync_folder, GetParam().deleted);
    // The caller is back while the task stop still waits.
    ASSERT_TRUE(stopper->gate.wait_arrivals(1));
    // With the stop held, nothing may have been posted yet: the user is told after the stop, not
    // before it.
    EXPECT_TRUE(take_gui_messages().empty());
    stopper->gate.open();
    const std::string expected = text(GetParam().key, sync_folder);
    // The expected text comes from the same lookup the handler is compared with, so a missing
    // translation could match itself. Requiring the folder inside the text rules that out.
    EXPECT_NE(expected.find(sync_folder), std::string::npos) << "text missing from the resources";
    EXPECT_EQ(wait_gui_messages(), std::vector<std::string>{"4 " + expected});
    // The stop runs after the handler has returned, so its call list is read only once the user's
    // message has arrived.
    EXPECT_EQ(stopper->calls(),
              std::vector<std::string>{std::to_string(task_id) + " " + sync_folder + " removed"});
    // This report tells the user once and leaves no entry in the error registry.
    EXPECT_TRUE(messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, RemoteFolderInaccessible,
    ::testing::Values(InaccessibleCase{"deleted", true, "TV_GUI_TASK_REMOTE_FOLDER_DELETED"},
                      InaccessibleCase{"forbidden", false, "TV_GUI_TASK_REMOTE_FOLDER_PERMISSION_DENIED"}),
    ruvedtest::CaseName());

TEST_F(TaskReportTest, WatcherFailureStopsTheTaskButKeepsItConfigured)
{
    registry->handle_filewatcher_error(task_id, sync_folder);
    const std::string expected = text("TV_GUI_FILEWATCHER_ERROR", sync_folder);
    EXPECT_NE(expected.find(sync_folder), std::string::npos);
    // The gate is not closed here, but the message is still awaited rather than read directly, so
    // the test holds whether or not it is posted before the handler returns.
    EXPECT_EQ(wait_gui_messages(), std::vector<std::string>{"4 " + expected});
    EXPECT_EQ(stopper->calls(),
              std::vector<std::string>{std::to_string(task_id) + " " + sync_folder + " kept"});
}

TEST_F(TaskReportTest, DeletedContentStopsEveryTaskDisconnectsEmptiesTheFoldersAndClosesTheApp)
{
    // Files at two depths make sure the clean-up goes into subfolders and not just over the top
    // level.
    std::filesystem::create_directories(sync_folder + "/a/b");
    write_file(sync_folder + "/a/b/f.txt", "x");
    write_file(sync_folder + "/g.txt", "y");
    registry->handle_delete_user_content_error();
    // Unlike the two reports above, nothing is awaited here: the stop, the disconnection and the
    // deletion must all be finished when the handler returns.
    EXPECT_EQ(stopper->calls(),
              std::vector<std::string>{std::to_string(task_id) + " " + sync_folder + " removed"});
    EXPECT_EQ(apimanager::get_instance()->get_connection_state(), brinx::connectionstate::disconnected);
    // The synchronization folder itself must survive; only what it holds goes.
    EXPECT_TRUE(std::filesystem::is_directory(sync_folder));
    EXPECT_TRUE(std::filesystem::is_empty(sync_folder));
    const auto close = take_loose(containerkeys::MSG_CLOSE_APP);
    ASSERT_EQ(close.size(), 1u);
    EXPECT_EQ(close.front()->get<int>(containerkeys::MSG_CLOSE_APP), 1);
    EXPECT_TRUE(take_gui_messages().empty());
    EXPECT_TRUE(messages().empty());
}

TEST_F(TaskReportTest, TaskStartReportWritesOnePathPerLineAndOpensIt)
{
    auto desktop = std::make_shared<platform::recording_desktop>();
    // With the recording desktop in place, opening the report is only noted and no real program
    // starts.
    platform::services().set_desktop(desktop);
    EXPECT_TRUE(error_manager::generate_path2long_report({"/s/a", "/s/b é"}));
    const std::string file = genericfilesystem::get_temp_folder() + "rapport.txt";
    // Each path ends with a carriage return and a line feed, the last one included, and the
    // accented letter must come through unchanged.
    EXPECT_EQ(read_file(file), "/s/a\r\n/s/b é\r\n");
    ASSERT_EQ(desktop->opened().size(), 1u);
    EXPECT_NE(desktop->opened().front().find("rapport.txt"), std::string::npos);
    platform::services().reset();
}

// A task whose two trees hold folder 5 "a" with file 10 "f".
class TreeForgetTest : public ErrorRegistryTest
{
protected:
    TreeForgetTest()
    {
        // tree() is called twice so that the local and remote sides are separate objects. With one
        // shared tree, forgetting a path on one side would look like forgetting it on both.
        folders_manager::get_instance()->add_manager(task, base, tree(), tree());
        // An id of 0 means the path is unknown. Without this check, trees that were never
        // registered would let the "is forgotten" expectations pass for nothing.
        EXPECT_NE(id_of(file_path, true, false), 0);
    }
    ~TreeForgetTest() override { folders_manager::get_instance()->remove_manager(task); }

    static std::unique_ptr<FolderInfoCustom> tree()
    {
        auto root = ruvedtest::root_with_child(5, "a");
        // The file is linked both ways, through its parent fields and through the folder's list,
        // so it can be reached from either end.
        auto* file = new FileInfoCustom();
        file->id = 10;
        file->name = "f";
        file->parent_id = 5;
        file->parent = root->folders.front();
        root->folders.front()->files.push_back(file);
        return root;
    }
    long long id_of(const std::string& path, bool file, bool remote)
    {
        return folders_manager::get_instance()->get_path_id(task, path, file, !file, remote);
    }

    const int task = 4242;
    // Must stay declared above file_path, which is built from it: members are initialised in
    // declaration order.
    const std::string base = "/tree-test/Sync";
    const std::string file_path = base + "/a/f";
};

TEST_F(TreeForgetTest, TooLongFileIsForgottenInBothTreesBeforeItsRecord)
{
    registry->handle_path2long_error(1, 10, 5, true, file_path, task);
    EXPECT_EQ(id_of(file_path, true, false), 0);
    EXPECT_EQ(id_of(file_path, true, true), 0);
    // Only file 10 goes; its parent folder 5 must still resolve.
    EXPECT_EQ(id_of(base + "/a", false, false), 5);
    EXPECT_EQ(messages().size(), 1u);
}

TEST_F(TreeForgetTest, TooLongFolderIsForgottenWithItsContent)
{
    registry->handle_path2long_error(1, 5, -1, false, base + "/a", task);
    EXPECT_EQ(id_of(base + "/a", false, false), 0);
    EXPECT_EQ(id_of(base + "/a", false, true), 0);
    // File 10 was never named in the call. Its path stops resolving because folder 5, which held
    // it, is gone.
    EXPECT_EQ(id_of(file_path, true, false), 0);
}

TEST_F(TreeForgetTest, LocalCaseClashForgetsThePathInBothTrees)
{
    apifunctions client = apimanager::get_instance()->get_api();
    // This overload takes an API client, so the checks that follow also look at the requests sent:
    // a DELETE would mean that the remote copy was removed as well.
    registry->handle_invalid_case_error(file_path, client, task);
    EXPECT_EQ(id_of(file_path, true, false), 0);
    EXPECT_EQ(id_of(file_path, true, true), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"added 0 kind=2 path=" + file_path + " actions=hide"});
    // Forgotten only: nothing was deleted on the platform.
    for (const RecordedRequest& request : platform.requests())
        EXPECT_NE(request.method, "DELETE") << request.target;
}

TEST_F(TreeForgetTest, RemoteCaseClashForgetsTheFolderInBothTrees)
{
    // The LL suffix passes the folder's id as a long long. The clashing path ends in "/A" while
    // the trees hold "/a", yet folder 5 is forgotten and the record keeps the clashing spelling.
    registry->handle_invalid_case_error(base + "/A", 5LL, task);
    EXPECT_EQ(id_of(base + "/a", false, false), 0);
    EXPECT_EQ(id_of(base + "/a", false, true), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"added 0 kind=2 path=" + base + "/A actions=hide"});
}

TEST(ErrorRecords, CopiesKeepTheIdAndOwnTheirPaths)
{
    // The folder is derived from the file's path, so "/s/a/f.bin" gives "/s/a". This constructor
    // is given no folder id or name, and they stay 0 and empty.
    insufficient_remote_storage_error record(7, remote_storage_error_type::folder_quota, "/s/a/f.bin", 10, 20,
                                             1);
    EXPECT_EQ(record.folder_path, "/s/a");
    EXPECT_EQ(record.folder_id, 0);
    EXPECT_TRUE(record.folder_name.empty());
    insufficient_remote_storage_error copy(record);
    copy.paths_by_task[1].push_back("/s/a/g.bin");
    copy.paths_by_task[2].push_back("/t/h.bin");
    EXPECT_EQ(copy.get_id(), 7u);
    // The copy gained a path for task 1 and a whole entry for task 2. The original still has its
    // single path, so the map is not shared.
    EXPECT_EQ(record.paths_by_task, (insufficient_remote_storage_error::paths_map{{1, {"/s/a/f.bin"}}}));

    // This constructor starts from an existing map and appends the new path under its task: task 2
    // goes from {"/t/h.bin"} to {"/t/h.bin", "/t/i.bin"}, while task 1 keeps its two paths.
    const insufficient_remote_storage_error merged(8, record.storage_error_type, copy.paths_by_task, "/s", 11,
                                                   20, "/t/i.bin", 99, "s", 2);
    EXPECT_EQ(merged.paths_by_task, (insufficient_remote_storage_error::paths_map{
                                        {1, {"/s/a/f.bin", "/s/a/g.bin"}}, {2, {"/t/h.bin", "/t/i.bin"}}}));
    EXPECT_EQ(merged.folder_id, 99);
    EXPECT_EQ(merged.folder_name, "s");

    const path2long_error too_long(3, 9, 10, 5, true, "/s/f", 1);
    const path2long_error too_long_copy(too_long);
    EXPECT_EQ(too_long_copy.get_id(), 3u);
    EXPECT_EQ(too_long_copy.element_id, 10);
    EXPECT_EQ(insufficient_remote_right_error(1, "/x", 1).get_type(), error_type::insufficient_remote_right);
    EXPECT_EQ(invalid_remote_name_error(1, "/x", 1).get_type(), error_type::invalid_remote_name);
}

TEST(AsyncExec, RunReturnsBeforeTheJobEndsAndRunsItOnAnotherThread)
{
    Gate gate;
    gate.close();
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread::id runner;
    // The job captures this test's locals by reference, so the test must not end normally before
    // the job has set done.
    async_exec<void>::run([&] {
        gate.pass();
        std::lock_guard<std::mutex> lock(mutex);
        runner = std::this_thread::get_id();
        done = true;
        // Notifying while the lock is held keeps the waiting test from returning, and so from
        // destroying the condition variable, in the middle of the call.
        finished.notify_all();
    });
    // The job has started and is held at the gate, so done can only be false below. Without this
    // wait, the check could pass merely because the job had not begun.
    ASSERT_TRUE(gate.wait_arrivals(1));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_FALSE(done);
    }
    gate.open();
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers a job that finished before the wait began, as well as spurious
    // wake-ups.
    ASSERT_TRUE(finished.wait_for(lock, std::chrono::seconds(20), [&] { return done; }));
    EXPECT_NE(runner, std::this_thread::get_id());
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace errortest
