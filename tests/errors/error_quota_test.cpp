// Platform quota errors against the fake platform's quotas, and the retries
// of the records whose repair queues events in the engine.
#include "tests/errors/error_fixture.h"
#include "tests/support/case_name.h"

#include <functional>
#include <gmock/gmock.h>

namespace errortest {
namespace RUVED_UNITY_ID {
namespace {

// The account's tree: "Projets" (the folder that carries quotas) holding
// "Sous" and "Autre", with a 100-byte file in "Sous": 100 bytes used
// everywhere.
class QuotaTest : public ErrorRegistryTest
{
protected:
    // Every limit in this file is weighed against these 100 used bytes plus the refused upload.
    // With the default 50-byte upload the total is 150, so a limit of 149 is exceeded and a limit
    // of 150 just holds.
    QuotaTest()
    {
        projets = platform.tree().add_folder(root, "Projets", account.id);
        sous = platform.tree().add_folder(projets, "Sous", account.id);
        autre = platform.tree().add_folder(projets, "Autre", account.id);
        platform.tree().add_file(sous, "present.bin", std::string(100, 'p'), account.id);
    }

    // Takes a path without a leading slash, because the separator is added here.
    std::string local(const std::string& relative) const { return sync_folder + "/" + relative; }
    // The count is cumulative for the whole test, unlike messages(), which hands over only what
    // arrived since its last call. A refusal that joins an existing record leaves this count
    // unchanged.
    std::size_t quota_requests() const { return platform.requests_to("/api/quotas").size(); }
    void set_user_quota(std::optional<std::uint64_t> bytes)
    {
        // The account is copied, changed and written back as a whole, so its other fields keep
        // their values. An empty quota means no limit. The assertion below leaves only this helper
        // when it fails; the calling test goes on.
        FakeAccount changed = *platform.accounts().find(account.id);
        changed.quota = bytes;
        ASSERT_TRUE(platform.accounts().update(changed));
    }
    std::string link(std::uint64_t folder) const { return site + std::to_string(folder); }
    // A refused upload of the local file below the task folder, in that platform folder.
    void refuse(const std::string& relative, std::uint64_t folder, int task = 0, unsigned long size = 50)
    {
        // Task 0 stands for the fixture's task_id, so a refusal for a task really numbered 0
        // cannot be made through this helper. The fake tree hands out unsigned ids while the
        // registry takes signed ones, hence the cast.
        registry->handle_insufficient_remote_storage_error(local(relative), static_cast<long long>(folder),
                                                           size, task == 0 ? task_id : task);
    }

    std::uint64_t projets = 0;
    std::uint64_t sous = 0;
    std::uint64_t autre = 0;
};

// The limits set on the fake platform before the refusal; a scripted answer
// replaces the platform's own.
struct Limits
{
    // An empty optional means no limit at this level, which differs from a limit of zero.
    std::optional<std::uint64_t> platform;
    std::optional<std::uint64_t> user;
    std::optional<std::uint64_t> projets;
    // When this is empty the fake platform computes its own answer from the three limits above.
    std::vector<FaultStep> answer;
};

struct QuotaCase
{
    std::string name;
    Limits limits;
    // Bytes of the refused upload, added to the 100 already used before the comparison with a
    // limit.
    unsigned long size;
    // "{link}" stands for the link of "Projets", "{sous}" for the one of "Sous".
    std::vector<std::string> expected;
};

API_CASE_PRINTER(QuotaCase)

class QuotaTable : public QuotaTest, public ::testing::WithParamInterface<QuotaCase>
{
};

// Each row sets the limits, reports one refusal in "Sous" and compares the whole message list. The
// request count is checked for rows that record nothing too, so an empty result has to come from
// the answer and not from a skipped request.
TEST_P(QuotaTable, AsksThePlatformOnceAndRecordsTheExceededQuota)
{
    const Limits& limits = GetParam().limits;
    platform.set_platform_space(limits.platform);
    set_user_quota(limits.user);
    platform.tree().set_quota(projets, limits.projets);
    // Scripting comes after the limits and only for rows that carry an answer. The failing rows
    // still set a platform limit of 149, which would be exceeded by 150, so their empty result is
    // due to the answer alone.
    if (!limits.answer.empty())
        platform.script("GET", "/api/quotas", limits.answer);
    registry->handle_insufficient_remote_storage_error(
        local("Projets/Sous/big.bin"), static_cast<long long>(sous), GetParam().size, task_id);
    std::vector<std::string> expected;
    for (std::string line : GetParam().expected) {
        // Folder ids exist only once the fixture has built its tree, while the table rows are
        // constants, so the links are filled in here. Only the first occurrence of each mark in a
        // line is replaced.
        for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{link}", link(projets)},
                                          std::pair<std::string, std::string>{"{sous}", link(sous)}}) {
            const auto at = line.find(mark);
            if (at != std::string::npos)
                line.replace(at, mark.size(), value);
        }
        expected.push_back(line);
    }
    EXPECT_EQ(messages(), expected);
    // A fatal assertion is needed because front() below is undefined on an empty list.
    ASSERT_EQ(quota_requests(), 1u);
    // The query names the folder of the refused file, not the folder that carries the quota; the
    // answer has to name that one.
    EXPECT_EQ(platform.requests_to("/api/quotas").front().target,
              "/api/quotas?folder=" + std::to_string(sous));
}

// Well-formed JSON passed as a raw body. The platform and user levels are unlimited, the folder
// level is exceeded at 149, and the folder that owns the quota is null, which makes the record
// fall back to the file's own folder.
const FaultStep unnamed_folder_quota =
    FaultStep::malformed(R"({"platform":{"quota":null,"used":100},"user":{"quota":null,"used":100},)"
                         R"("folder":{"quota":149,"used":100,"folder":null}})");

// The levels are tested in the order platform (quota=2), user (quota=1), folder (quota=0), and the
// first one exceeded is recorded alone. With limits 120, 110 and 101 and a total of 150 all three
// are exceeded, yet the message carries limit=120. The comparison is strict: 100 + 50 against 150
// records nothing.
INSTANTIATE_TEST_SUITE_P(
    Quotas, QuotaTable,
    ::testing::Values(
        QuotaCase{"platform_space_exceeded",
                  {149, {}, {}, {}},
                  50,
                  {"added 0 kind=3 quota=2 link= name= used=100 limit=149 actions=retry"}},
        QuotaCase{"platform_space_reached_exactly_fits", {150, {}, {}, {}}, 50, {}},
        QuotaCase{"user_quota_exceeded",
                  {{}, 149, {}, {}},
                  50,
                  {"added 0 kind=3 quota=1 link= name= used=100 limit=149 actions=retry"}},
        QuotaCase{"user_quota_reached_exactly_fits", {{}, 150, {}, {}}, 50, {}},
        QuotaCase{"folder_quota_exceeded_names_the_quota_folder",
                  {{}, {}, 149, {}},
                  50,
                  {"added 0 kind=3 quota=0 link={link} name=Projets used=100 limit=149 actions=retry"}},
        QuotaCase{"folder_quota_reached_exactly_fits", {{}, {}, 150, {}}, 50, {}},
        QuotaCase{"every_quota_reached_exactly_fits", {150, 150, 150, {}}, 50, {}},
        QuotaCase{"no_limit_at_all_records_nothing", {{}, {}, {}, {}}, 5000, {}},
        QuotaCase{"platform_space_is_tested_before_the_user_quota",
                  {120, 110, 101, {}},
                  50,
                  {"added 0 kind=3 quota=2 link= name= used=100 limit=120 actions=retry"}},
        QuotaCase{"user_quota_is_tested_before_the_folder_quota",
                  {{}, 110, 101, {}},
                  50,
                  {"added 0 kind=3 quota=1 link= name= used=100 limit=110 actions=retry"}},
        QuotaCase{"folder_quota_without_a_named_folder_takes_the_files_folder",
                  {{}, {}, {}, {unnamed_folder_quota}},
                  50,
                  {"added 0 kind=3 quota=0 link={sous} name=Sous used=100 limit=149 actions=retry"}},
        QuotaCase{"failed_quota_request_records_nothing", {149, {}, {}, {FaultStep::answer(500)}}, 50, {}},
        QuotaCase{
            "unreadable_quota_answer_records_nothing", {149, {}, {}, {FaultStep::malformed("[1]")}}, 50, {}}),
    ruvedtest::CaseName());

TEST_F(QuotaTest, ASecondFileJoinsTheRecordWithoutAskingThePlatform)
{
    platform.set_platform_space(120);
    refuse("Projets/Sous/a.bin", sous);
    // Nothing about this file matches the first: the path lies outside the sync folder, folder
    // 4242 is not in the tree, the task differs, and 100 + 1 would even fit below 120. It joins
    // all the same, because a platform-wide record covers every upload. Joining replaces the
    // record under a new id.
    registry->handle_insufficient_remote_storage_error("/elsewhere/b.bin", 4242, 1, task_id + 1);
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "added 0 kind=3 quota=2 link= name= used=100 limit=120 actions=retry", "deleted 0",
                  "added 1 kind=3 quota=2 link= name= used=100 limit=120 actions=retry"}));
    EXPECT_EQ(quota_requests(), 1u);
}

TEST_F(QuotaTest, JoinedFolderRecordWidensToTheNewFilesFolder)
{
    platform.tree().set_quota(projets, 149);
    refuse("Projets/Sous/a.bin", sous);
    // Refused in "Projets" itself: the quota folder's id joins it, and the
    // record now stands for every file below "Projets".
    refuse("Projets/b.bin", projets);
    // Folder 999 does not exist on the fake platform, so only the local path can place this file
    // below "Projets". Asking the platform would raise the request count checked below.
    refuse("Projets/Autre/deep/c.bin", 999);
    const std::string added =
        " kind=3 quota=0 link=" + link(projets) + " name=Projets used=100 limit=149 actions=retry";
    EXPECT_EQ(messages(), (std::vector<std::string>{"added 0" + added, "deleted 0", "added 1" + added,
                                                    "deleted 1", "added 2" + added}));
    EXPECT_EQ(quota_requests(), 1u);
}

TEST_F(QuotaTest, AnotherFolderOfTheSameQuotaAsksAgainAndAbsorbsTheRecord)
{
    platform.tree().set_quota(projets, 149);
    refuse("Projets/Sous/a.bin", sous);
    // The first record covers "Sous" only, so a file in "Autre" cannot be matched before asking.
    // The second answer names "Projets" again, and the old record is merged into the new one
    // instead of standing beside it.
    refuse("Projets/Autre/b.bin", autre);
    const std::string added =
        " kind=3 quota=0 link=" + link(projets) + " name=Projets used=100 limit=149 actions=retry";
    EXPECT_EQ(messages(), (std::vector<std::string>{"added 0" + added, "deleted 0", "added 1" + added}));
    EXPECT_EQ(quota_requests(), 2u);
    // One record lists both files.
    ASSERT_TRUE(registry->retry(1, true));
    // A direct call to retry() runs the repair on the calling thread, so the queue can be read as
    // soon as it returns. The order of the two files is left open.
    EXPECT_THAT(queue->local_events(),
                ::testing::UnorderedElementsAre(std::make_pair(task_id, local("Projets/Sous/a.bin")),
                                                std::make_pair(task_id, local("Projets/Autre/b.bin"))));
}

TEST_F(QuotaTest, RetryQueuesOneAddPerFileWithItsTaskThenRemovesTheRecord)
{
    platform.set_platform_space(120);
    const std::string a = local("Projets/Sous/a.bin");
    const std::string b = local("Projets/Sous/b.bin");
    registry->handle_insufficient_remote_storage_error(a, static_cast<long long>(sous), 50, 1);
    registry->handle_insufficient_remote_storage_error(b, static_cast<long long>(sous), 50, 2);
    registry->handle_insufficient_remote_storage_error("/other/c.bin", 7, 50, 2);
    // The same file refused twice is listed twice.
    registry->handle_insufficient_remote_storage_error(a, static_cast<long long>(sous), 50, 1);
    // The first refusal posts one message and each of the three that join posts a removal and an
    // addition: 1 + 3 * 2 = 7. The surviving record therefore has id 3.
    EXPECT_EQ(messages().size(), 7u);
    press_retry(3);
    EXPECT_EQ(wait_messages(1), std::vector<std::string>{"deleted 3"});
    const auto events = queue->local_events();
    std::vector<std::pair<int, std::string>> task1, task2;
    // Events are split by task because the order between tasks is left open, while within one task
    // the files must come in the order they were refused.
    for (const auto& event : events)
        (event.first == 1 ? task1 : task2).push_back(event);
    EXPECT_EQ(task1, (std::vector<std::pair<int, std::string>>{{1, a}, {1, a}}));
    EXPECT_EQ(task2, (std::vector<std::pair<int, std::string>>{{2, b}, {2, "/other/c.bin"}}));
    EXPECT_EQ(events.size(), 4u);
    // The record is gone: a new refusal asks the platform again.
    registry->handle_insufficient_remote_storage_error(a, static_cast<long long>(sous), 50, 1);
    // One request came from the first refusal and one from this last one; the three joined files
    // added none. The new record gets id 4, as ids are not reused.
    EXPECT_EQ(quota_requests(), 2u);
    EXPECT_EQ(messages(), std::vector<std::string>{
                              "added 4 kind=3 quota=2 link= name= used=100 limit=120 actions=retry"});
}

TEST_F(QuotaTest, TwoConcurrentRetriesOfOneRecordRunTheRepairOnce)
{
    platform.set_platform_space(120);
    refuse("Projets/Sous/a.bin", sous);
    EXPECT_EQ(messages().size(), 1u);
    // The gate has to be closed before the retry is pressed, or the repair could finish before the
    // second retry starts.
    queue->gate.close();
    // The user's retry runs on a thread of its own and stops in the repair.
    press_retry(0);
    ASSERT_TRUE(queue->gate.wait_arrivals(1));
    EXPECT_TRUE(registry->is_error_retried(0));
    // Starts as true so that the false expected below must have been written by the other thread.
    bool second = true;
    std::thread other([&] { second = registry->retry(0, true); });
    // The gate is still closed here. A second retry that entered the repair would block in it and
    // this join would never return.
    other.join();
    EXPECT_FALSE(second);
    // A retry turned away because another is running is not announced as a failed one.
    EXPECT_TRUE(messages().empty());
    queue->gate.open();
    EXPECT_EQ(wait_messages(1), std::vector<std::string>{"deleted 0"});
    EXPECT_EQ(queue->gate.arrived(), 1);
    EXPECT_EQ(queue->local_events().size(), 1u);
}

TEST_F(QuotaTest, PressingRetryReturnsBeforeTheRepairRuns)
{
    platform.set_platform_space(120);
    refuse("Projets/Sous/a.bin", sous);
    messages();
    queue->gate.close();
    press_retry(0); // would never return if the repair ran on this thread
    ASSERT_TRUE(queue->gate.wait_arrivals(1));
    EXPECT_TRUE(messages().empty());
    queue->gate.open();
    EXPECT_EQ(wait_messages(1), std::vector<std::string>{"deleted 0"});
}

TEST_F(QuotaTest, RepairThatThrowsReportsAFailedRetryAndKeepsTheRecord)
{
    platform.set_platform_space(120);
    refuse("Projets/Sous/a.bin", sous);
    messages();
    // One failure only: the next attempt to queue an event throws and the one after it succeeds.
    queue->failures = 1;
    press_retry(0);
    EXPECT_EQ(wait_messages(1), std::vector<std::string>{"retry_failed 0"});
    // Once that retry's thread is done, the next retry runs and succeeds.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The failure message can arrive while the record is still marked as being retried, and a
    // retry made then would be turned away. The time limit keeps a stuck mark from hanging the
    // test.
    while (registry->is_error_retried(0) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(registry->retry(0, true));
    EXPECT_EQ(messages(), std::vector<std::string>{"deleted 0"});
    // Exactly one event: the attempt that threw left nothing in the queue.
    EXPECT_EQ(queue->local_events(),
              (std::vector<std::pair<int, std::string>>{{task_id, local("Projets/Sous/a.bin")}}));
}

// The too-long path repair asks the platform for the element's parent.
class Path2longRetry : public QuotaTest
{
protected:
    void report_file(long long file)
    {
        registry->handle_path2long_error(321, file, static_cast<long long>(sous), true,
                                         local("Projets/Sous/f"), task_id);
    }
};

TEST_F(Path2longRetry, FileStillThereQueuesItsAdditionThenRemovesTheRecord)
{
    // The file is created in "Autre" but reported with "Sous" as its parent, as if it had been
    // moved since. The record's link uses the reported parent, while the queued event must carry
    // the parent the platform gives at retry time.
    const auto file = static_cast<long long>(platform.tree().add_file(autre, "f", "content", account.id));
    report_file(file);
    EXPECT_EQ(messages(), std::vector<std::string>{"added 0 kind=0 path=" + local("Projets/Sous/f") +
                                                   " link=" + link(sous) + " actions=retry"});
    EXPECT_TRUE(registry->retry(0, true));
    EXPECT_EQ(messages(), std::vector<std::string>{"deleted 0"});
    const auto events = queue->remote_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].source, 1);
    EXPECT_EQ(events[0].type, 3);
    EXPECT_EQ(events[0].event_id, 321);
    EXPECT_EQ(events[0].target, file);
    EXPECT_EQ(events[0].parent, static_cast<long long>(autre));
    EXPECT_EQ(events[0].task, task_id);
}

TEST_F(Path2longRetry, FolderQueuesANonRecursivePartialSync)
{
    registry->handle_path2long_error(55, static_cast<long long>(autre), static_cast<long long>(projets),
                                     false, local("Projets/Autre"), task_id);
    EXPECT_EQ(messages().size(), 1u);
    EXPECT_TRUE(registry->retry(0, true));
    EXPECT_EQ(messages(), std::vector<std::string>{"deleted 0"});
    const auto events = queue->remote_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 27);
    EXPECT_EQ(events[0].special, 6);
    // For a folder the event targets the folder itself, and the event id of the original report is
    // carried over as it is for a file.
    EXPECT_EQ(events[0].target, static_cast<long long>(autre));
    EXPECT_EQ(events[0].event_id, 55);
    EXPECT_EQ(events[0].task, task_id);
}

TEST_F(Path2longRetry, VanishedElementClearsTheRecordWithoutEvent)
{
    // This id is not in the fake tree. An element the platform no longer has leaves nothing to
    // repair, so the retry counts as a success, unlike a request that fails.
    report_file(987654);
    messages();
    EXPECT_TRUE(registry->retry(0, true));
    EXPECT_EQ(messages(), std::vector<std::string>{"deleted 0"});
    EXPECT_TRUE(queue->remote_events().empty());
}

TEST_F(Path2longRetry, FailedRequestKeepsTheRecordAndReportsTheFailure)
{
    const auto file = static_cast<long long>(platform.tree().add_file(sous, "f", "content", account.id));
    report_file(file);
    messages();
    // The error is scripted for each request, so it lasts until clear_faults(). The file exists
    // throughout, which sets this case apart from a vanished element: a failed answer proves
    // nothing about the element and must not drop the record.
    platform.script_always("GET", "/api/file/{id}", FaultStep::answer(500));
    EXPECT_FALSE(registry->retry(0, true));
    EXPECT_EQ(messages(), std::vector<std::string>{"retry_failed 0"});
    platform.clear_faults();
    EXPECT_TRUE(registry->retry(0, true));
    EXPECT_EQ(messages(), std::vector<std::string>{"deleted 0"});
}

TEST_F(Path2longRetry, ReportOfAnElementBeingRetriedPostsNothing)
{
    const auto file = static_cast<long long>(platform.tree().add_file(sous, "f", "content", account.id));
    report_file(file);
    messages();
    queue->gate.close();
    press_retry(0);
    ASSERT_TRUE(queue->gate.wait_arrivals(1));
    // Outside a retry the same report would replace the record with a removal and an addition.
    // During one it is ignored, so the id being repaired stays valid and its removal is the only
    // message that follows.
    report_file(file);
    EXPECT_TRUE(messages().empty());
    queue->gate.open();
    EXPECT_EQ(wait_messages(1), std::vector<std::string>{"deleted 0"});
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace errortest
