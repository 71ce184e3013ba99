// The registry's records and announcements per kind: which report supersedes
// which, and the exact message sequence the user interface receives.
#include "tests/errors/error_fixture.h"
#include "tests/support/case_name.h"

#include "errors/local_space.h"
#include "platform/free_space.h"
#include "platform/services.h"

#include <atomic>
#include <functional>
#include <gmock/gmock.h>

namespace errortest {
namespace RUVED_UNITY_ID {
namespace {

using Report = std::function<void(error_manager&)>;

// These builders capture by value, since the table is built long before a registry exists and the
// strings must outlive the call. Names match within one task: a path below a recorded folder is
// ignored, and a folder replaces the records below it. Doubled slashes and Unicode composition do
// not count, letter case does.
Report name(const std::string& path, int task)
{
    return [=](error_manager& r) { r.handle_invalid_remote_name_error(path, task); };
}
// Rights follow the same folder rule as names but disregard the task: a record of task 1 for
// "/s/x" silences "/s/x/y" of task 2, and a folder reported by task 2 replaces the child recorded
// by task 1.
Report right(const std::string& path, unsigned int task)
{
    return [=](error_manager& r) { r.handleInsufficientRemoteRight(path, task); };
}
// Passing a client picks the overload for a local item. A repeat that differs only in letter case
// replaces the record, so "/s/docs/a.TXT" after "/s/Docs/A.txt" posts a removal and then an
// addition with the new spelling.
Report local_case(const std::string& path, int task)
{
    return [=](error_manager& r) {
        // The client is fetched when the report runs, not when the table is built.
        apifunctions client = apimanager::get_instance()->get_api();
        r.handle_invalid_case_error(path, client, task);
    };
}
// A numeric id picks the other overload. Here a repeat of a recorded path is ignored and the first
// spelling stays. The id is the same for all rows, so what tells the reports apart is the path and
// the task.
Report remote_case(const std::string& path, int task)
{
    return [=](error_manager& r) { r.handle_invalid_case_error(path, 77LL, task); };
}
// A file is matched by id first: the same id in the same task replaces its record. Otherwise it is
// ignored when its parent id is a recorded folder, when its path lies below one, or when another
// element holds the same path. Its link points to the parent folder.
Report file2long(long long id, long long parent, const std::string& path, int task = 1)
{
    return [=](error_manager& r) { r.handle_path2long_error(900, id, parent, true, path, task); };
}
// A folder's link points to the folder itself. It replaces records whose parent id is its own as
// well as those whose path lies below it, so a child reported with an empty path is still found
// through its parent id.
Report folder2long(long long id, long long parent, const std::string& path, int task = 1)
{
    return [=](error_manager& r) { r.handle_path2long_error(900, id, parent, false, path, task); };
}
// There is one disk condition for all tasks, so repeats add no record and no message.
Report local_disk()
{
    return [](error_manager& r) { r.handle_insufficient_local_storage_error(); };
}
// Shares the id counter with the recorded kinds although nothing is kept for it.
Report at_init(const std::string& folder, const std::list<std::string>& paths)
{
    return [=](error_manager& r) { r.handle_path2long_error_at_task_init(folder, paths); };
}

struct SupersedeCase
{
    std::string name;
    // Run in order against one fresh registry, so the ids in the expected lines start at 0.
    std::vector<Report> reports;
    std::vector<std::string> expected; // "{site}" stands for the folder link up to the id
};

API_CASE_PRINTER(SupersedeCase)

class SupersedeTable : public ErrorRegistryTest, public ::testing::WithParamInterface<SupersedeCase>
{
};

// Messages are read once, after the last report, so the comparison covers the order across reports
// and would also catch an extra message at the end.
TEST_P(SupersedeTable, PostsTheExactMessageSequence)
{
    for (const Report& report : GetParam().reports)
        report(*registry);
    std::vector<std::string> expected;
    for (std::string line : GetParam().expected) {
        const auto at = line.find("{site}");
        // Only the first mark in a line is replaced; 6 is the length of "{site}".
        if (at != std::string::npos)
            line.replace(at, 6, site);
        expected.push_back(line);
    }
    EXPECT_EQ(messages(), expected);
}

// The same visible name in two encodings: here "e" followed by a combining acute accent, below the
// single precomposed letter. They differ as bytes but must match as paths, and the message keeps
// the spelling that was reported first.
const std::string nfd = "/s/Cafe\xCC\x81";
const std::string nfc = "/s/Caf\xC3\xA9";

// When a folder replaces several records, the removals come first, in rising id order, and the
// addition last: "/s/x" removes 0 and 2, leaves 1 for "/s/y" and is added as 3. A report that is
// ignored uses up no id. Records of different kinds never affect one another, even for nested
// paths, and all kinds draw from one counter.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SupersedeTable,
    ::testing::Values(
        SupersedeCase{"name_under_recorded_folder_posts_nothing",
                      {name("/s/x", 1), name("/s/x/y", 1)},
                      {"added 0 kind=4 path=/s/x actions=hide"}},
        SupersedeCase{"name_folder_after_its_child_supersedes_it",
                      {name("/s/x/y", 1), name("/s/x", 1)},
                      {"added 0 kind=4 path=/s/x/y actions=hide", "deleted 0",
                       "added 1 kind=4 path=/s/x actions=hide"}},
        SupersedeCase{"name_same_path_twice_posts_once",
                      {name("/s/x", 1), name("/s//x", 1)},
                      {"added 0 kind=4 path=/s/x actions=hide"}},
        SupersedeCase{"name_compares_normalised_unicode",
                      {name(nfd, 1), name(nfc, 1)},
                      {"added 0 kind=4 path=" + nfd + " actions=hide"}},
        SupersedeCase{"name_reports_of_other_tasks_both_recorded",
                      {name("/s/x", 1), name("/s/x/y", 2)},
                      {"added 0 kind=4 path=/s/x actions=hide", "added 1 kind=4 path=/s/x/y actions=hide"}},
        SupersedeCase{"name_folder_supersedes_every_record_below_it",
                      {name("/s/x/a", 1), name("/s/y", 1), name("/s/x/b/c", 1), name("/s/x", 1)},
                      {"added 0 kind=4 path=/s/x/a actions=hide", "added 1 kind=4 path=/s/y actions=hide",
                       "added 2 kind=4 path=/s/x/b/c actions=hide", "deleted 0", "deleted 2",
                       "added 3 kind=4 path=/s/x actions=hide"}},
        SupersedeCase{"name_is_case_sensitive",
                      {name("/s/X", 1), name("/s/x/y", 1)},
                      {"added 0 kind=4 path=/s/X actions=hide", "added 1 kind=4 path=/s/x/y actions=hide"}},
        SupersedeCase{"right_child_of_another_tasks_record_posts_nothing",
                      {right("/s/x", 1), right("/s/x/y", 2)},
                      {"added 0 kind=6 path=/s/x actions=hide"}},
        SupersedeCase{"right_folder_supersedes_another_tasks_child",
                      {right("/s/x/y", 1), right("/s/x", 2)},
                      {"added 0 kind=6 path=/s/x/y actions=hide", "deleted 0",
                       "added 1 kind=6 path=/s/x actions=hide"}},
        SupersedeCase{"names_and_rights_never_supersede_each_other",
                      {name("/s/x/y", 1), right("/s/x", 1), name("/s/x/y/z", 1)},
                      {"added 0 kind=4 path=/s/x/y actions=hide", "added 1 kind=6 path=/s/x actions=hide"}},
        SupersedeCase{"case_local_second_report_replaces_the_record",
                      {local_case("/s/Docs/A.txt", 1), local_case("/s/docs/a.TXT", 1)},
                      {"added 0 kind=2 path=/s/Docs/A.txt actions=hide", "deleted 0",
                       "added 1 kind=2 path=/s/docs/a.TXT actions=hide"}},
        SupersedeCase{"case_remote_second_report_posts_nothing",
                      {local_case("/s/Docs/A.txt", 1), remote_case("/s/docs/a.TXT", 1)},
                      {"added 0 kind=2 path=/s/Docs/A.txt actions=hide"}},
        SupersedeCase{"case_under_recorded_folder_posts_nothing",
                      {remote_case("/s/Docs", 1), local_case("/s/docs/a.txt", 1)},
                      {"added 0 kind=2 path=/s/Docs actions=hide"}},
        SupersedeCase{"case_folder_supersedes_records_below_it",
                      {local_case("/s/docs/a", 1), local_case("/s/docs/b", 1), remote_case("/s/DOCS", 1)},
                      {"added 0 kind=2 path=/s/docs/a actions=hide",
                       "added 1 kind=2 path=/s/docs/b actions=hide", "deleted 0", "deleted 1",
                       "added 2 kind=2 path=/s/DOCS actions=hide"}},
        SupersedeCase{"case_reports_of_other_tasks_both_recorded",
                      {local_case("/s/A", 1), local_case("/s/a", 2)},
                      {"added 0 kind=2 path=/s/A actions=hide", "added 1 kind=2 path=/s/a actions=hide"}},
        SupersedeCase{"local_disk_keeps_a_single_record",
                      {local_disk(), local_disk(), local_disk()},
                      {"added 0 kind=5 actions=retry"}},
        SupersedeCase{"path2long_same_element_replaces_the_record",
                      {file2long(10, 5, "/s/a/f"), file2long(10, 5, "/s/a/f")},
                      {"added 0 kind=0 path=/s/a/f link={site}5 actions=retry", "deleted 0",
                       "added 1 kind=0 path=/s/a/f link={site}5 actions=retry"}},
        SupersedeCase{"path2long_element_of_a_reported_folder_posts_nothing",
                      {folder2long(5, 1, "/s/a"), file2long(10, 5, "")},
                      {"added 0 kind=0 path=/s/a link={site}5 actions=retry"}},
        SupersedeCase{"path2long_path_below_a_reported_folder_posts_nothing",
                      {folder2long(5, 1, "/s/a"), file2long(10, 6, "/s/a/b/f")},
                      {"added 0 kind=0 path=/s/a link={site}5 actions=retry"}},
        SupersedeCase{"path2long_folder_supersedes_its_children_and_paths_below",
                      {file2long(10, 5, ""), folder2long(20, 6, "/s/a/b/c"), file2long(30, 9, "/s/z"),
                       folder2long(5, 1, "/s/a")},
                      {"added 0 kind=0 path= link={site}5 actions=retry",
                       "added 1 kind=0 path=/s/a/b/c link={site}20 actions=retry",
                       "added 2 kind=0 path=/s/z link={site}9 actions=retry", "deleted 0", "deleted 1",
                       "added 3 kind=0 path=/s/a link={site}5 actions=retry"}},
        SupersedeCase{"path2long_same_path_of_another_element_posts_nothing",
                      {file2long(10, 5, "/s/f"), file2long(11, 5, "/s//f")},
                      {"added 0 kind=0 path=/s/f link={site}5 actions=retry"}},
        SupersedeCase{"path2long_records_of_other_tasks_untouched",
                      {file2long(10, 5, "/s/f", 1), file2long(10, 5, "/s/f", 2)},
                      {"added 0 kind=0 path=/s/f link={site}5 actions=retry",
                       "added 1 kind=0 path=/s/f link={site}5 actions=retry"}},
        SupersedeCase{"ids_rise_across_kinds_and_announcements_take_ids",
                      {name("/s/x", 1), right("/s/x", 1), at_init("/s", {"/s/a", "/s/b"}), local_disk(),
                       local_case("/s/A", 1), file2long(10, 5, "/s/f"), name("/s/y", 1)},
                      {"added 0 kind=4 path=/s/x actions=hide", "added 1 kind=6 path=/s/x actions=hide",
                       "added 2 kind=1 folder=/s paths=/s/a;/s/b; actions=none",
                       "added 3 kind=5 actions=retry", "added 4 kind=2 path=/s/A actions=hide",
                       "added 5 kind=0 path=/s/f link={site}5 actions=retry",
                       "added 6 kind=4 path=/s/y actions=hide"}}),
    ruvedtest::CaseName());

TEST_F(ErrorRegistryTest, HideForgetsTheRecordOnceAndASupersededRecordPostsNothing)
{
    registry->handle_invalid_remote_name_error("/s/x/y", 1);
    registry->handle_invalid_remote_name_error("/s/x", 1);
    EXPECT_EQ(messages().size(), 3u);
    // Record 0 was already removed when "/s/x" replaced it, and its removal was announced then.
    // Hiding it late must not announce it a second time.
    press_hide(0);
    EXPECT_TRUE(messages().empty());
    press_hide(1);
    EXPECT_EQ(messages(), std::vector<std::string>{"deleted 1"});
    press_hide(1);
    EXPECT_TRUE(messages().empty());
    // The path can be reported again: nothing is left of the hidden record.
    registry->handle_invalid_remote_name_error("/s/x/z", 1);
    // "/s/x/z" lies below the hidden "/s/x", so this report would be ignored if that record had
    // survived.
    EXPECT_EQ(messages(), std::vector<std::string>{"added 2 kind=4 path=/s/x/z actions=hide"});
}

TEST_F(ErrorRegistryTest, RetryOfKindsWithoutRepairReturnsFalseAndPostsNothing)
{
    registry->handle_invalid_remote_name_error("/s/x", 1);
    registry->handleInsufficientRemoteRight("/s/y", 1);
    registry->handle_invalid_case_error("/s/Z", 5LL, 1);
    EXPECT_EQ(messages().size(), 3u);
    // Ids 0 to 2 are records of kinds that have no repair and 40 was never given out. Both come
    // back as false, and no failed retry is announced for either.
    for (unsigned int id : {0u, 1u, 2u, 40u})
        EXPECT_FALSE(registry->retry(id, true)) << id;
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(queue->local_events().empty());
    EXPECT_TRUE(queue->remote_events().empty());
    // The records are still there: hiding them posts their removal.
    press_hide(2);
    EXPECT_EQ(messages(), std::vector<std::string>{"deleted 2"});
}

// Free bytes the test decides, for every volume.
class SwitchableSpace : public platform::free_space_service
{
public:
    // Atomic because the test changes it while a retry or the periodic check may read it on
    // another thread. The initial zero means a full disk.
    std::atomic<std::uint64_t> bytes{0};
    // The path is ignored and the call reports success, so the figure above alone decides whether
    // there is room.
    bool free_space(const std::string&, std::uint64_t& free) override
    {
        free = bytes;
        return true;
    }
};

class LocalDiskFull : public ErrorRegistryTest
{
protected:
    // The service is installed for the whole process. The member is initialised before this body
    // runs, and the test keeps its own pointer so that it can change the figure after installing
    // it.
    LocalDiskFull() { platform::services().set_free_space(space); }
    ~LocalDiskFull() override
    {
        // The interval and the service are process-wide, so both are put back here; otherwise
        // later tests would keep a shortened interval or a made-up amount of free space.
        local_space::set_check_interval(std::chrono::seconds(30));
        platform::services().set_free_space(std::make_shared<platform::linux_free_space>());
    }
    std::shared_ptr<SwitchableSpace> space = std::make_shared<SwitchableSpace>();
};

TEST_F(LocalDiskFull, PausesEachTimeAndARetryResumesOnlyOnceThereIsRoom)
{
    registry->handle_insufficient_local_storage_error();
    registry->handle_insufficient_local_storage_error();
    EXPECT_EQ(messages(), std::vector<std::string>{"added 0 kind=5 actions=retry"});
    auto paused = take_loose(containerkeys::MSG_SYNC_PAUSED);
    // Two reports share one record, yet each of them announces the pause.
    ASSERT_EQ(paused.size(), 2u);
    for (const auto& message : paused)
        EXPECT_TRUE(message->get<bool>(containerkeys::MSG_SYNC_PAUSED));
    EXPECT_EQ(apimanager::get_instance()->get_connection_state(), brinx::connectionstate::connected_paused);

    // Still full: the retry fails and the record stays.
    space->bytes = local_space::minimum_free - 1;
    press_retry(0);
    EXPECT_EQ(wait_messages(1), std::vector<std::string>{"retry_failed 0"});
    // A failed retry announces no change of the paused state, and the connection stays paused.
    EXPECT_TRUE(take_loose(containerkeys::MSG_SYNC_PAUSED).empty());
    EXPECT_EQ(apimanager::get_instance()->get_connection_state(), brinx::connectionstate::connected_paused);

    space->bytes = local_space::minimum_free;
    press_retry(0);
    EXPECT_EQ(wait_messages(1), std::vector<std::string>{"deleted 0"});
    paused = take_loose(containerkeys::MSG_SYNC_PAUSED);
    // A successful retry posts a single notice, with the value false, however many reports had
    // announced the pause.
    ASSERT_EQ(paused.size(), 1u);
    EXPECT_FALSE(paused.front()->get<bool>(containerkeys::MSG_SYNC_PAUSED));
    EXPECT_NE(apimanager::get_instance()->get_connection_state(), brinx::connectionstate::connected_paused);
    // Synchronisation paused again: a new record with a new id.
    registry->handle_insufficient_local_storage_error();
    EXPECT_EQ(messages(), std::vector<std::string>{"added 1 kind=5 actions=retry"});
}

TEST_F(LocalDiskFull, TheTransfersResumeByThemselvesOnceThereIsRoom)
{
    // Shortened so that several checks fit into the wait below; the fixture's destructor sets it
    // back to 30 seconds.
    local_space::set_check_interval(std::chrono::milliseconds(20));
    registry->handle_insufficient_local_storage_error();
    EXPECT_EQ(messages(), std::vector<std::string>{"added 0 kind=5 actions=retry"});
    // 200 ms leaves time for about ten checks at 20 ms, all of them finding zero free bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(messages().empty()) << "no room yet: nothing resumes";
    EXPECT_EQ(apimanager::get_instance()->get_connection_state(), brinx::connectionstate::connected_paused);

    // Nobody presses retry here: the periodic check finds the room and removes the record itself.
    // The cast makes this a 64-bit shift, as shifting a 32-bit int by 40 is undefined.
    space->bytes = std::uint64_t(1) << 40;
    EXPECT_EQ(wait_messages(1), std::vector<std::string>{"deleted 0"});
    EXPECT_NE(apimanager::get_instance()->get_connection_state(), brinx::connectionstate::connected_paused);
    // A later full disk is watched as well.
    space->bytes = 0;
    registry->handle_insufficient_local_storage_error();
    EXPECT_EQ(messages(), std::vector<std::string>{"added 1 kind=5 actions=retry"});
    // The record goes again without a retry, which shows that the check starts anew for a second
    // full disk and does not end with the first one.
    space->bytes = std::uint64_t(1) << 40;
    EXPECT_EQ(wait_messages(1), std::vector<std::string>{"deleted 1"});
}

TEST_F(ErrorRegistryTest, TaskStartNoticeKeepsNoRecord)
{
    registry->handle_path2long_error_at_task_init("/s", {"/s/a"});
    EXPECT_EQ(messages(), std::vector<std::string>{"added 0 kind=1 folder=/s paths=/s/a; actions=none"});
    // The notice took id 0 but left no record behind, so a retry fails and a removal stays silent,
    // just as for an unknown id.
    EXPECT_FALSE(registry->retry(0, true));
    registry->remove_error(0, true);
    EXPECT_TRUE(messages().empty());
}

TEST_F(ErrorRegistryTest, SummariesGiveOneLinePerRecordInOrder)
{
    EXPECT_TRUE(registry->summaries().empty());
    // The four recorded reports are of different kinds, so none replaces another and each keeps
    // its line, in the order of reporting.
    registry->handle_invalid_remote_name_error("/s/a:b", 1);
    registry->handleInsufficientRemoteRight("/s/shared/x", 1);
    registry->handle_invalid_case_error("/s/Docs", 5LL, 1);
    registry->handle_insufficient_local_storage_error();
    // An announcement without a record has no line.
    registry->handle_path2long_error_at_task_init("/s", {"/s/a"});
    EXPECT_THAT(registry->summaries(),
                ::testing::ElementsAre("name refused by the platform: /s/a:b",
                                       "no right to change this on the platform: /s/shared/x",
                                       "another item differs only in letter case: /s/Docs",
                                       "the local disk is full"));
    // A hidden record leaves the summary.
    registry->remove_error(0, true);
    // Four records less the hidden one. The summary is built from the current records, so a
    // removal shows at once.
    EXPECT_EQ(registry->summaries().size(), 3u);
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace errortest
