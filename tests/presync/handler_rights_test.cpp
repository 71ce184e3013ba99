// The handler threads' rights work against the fake platform, on a real
// task folder: a rights change removes what the account may no longer
// download, folder by folder, and keeps the folders done when one fails;
// the partial synchronisation after it stamps the raw events it makes with
// the platform's event number; the clean-up modes of the folder protections.

#include "MiscClasses/folderrights.h"
#include "MiscClasses/md5methods.h"
#include "app/startup/startupseams.h"
#include "model/branch_synchronizer.h"
#include "model/folder_rights_seams.h"
#include "presync/eventshandler.h"
#include "presync/presync_branch_synchronizer.h"
#include "storage/taskfolderservices.h"
#include "tests/presync/pipeline_fixture.h"
#include "tests/support/case_name.h"

#include <algorithm>
#include <filesystem>

namespace RUVED_UNITY_ID {

using namespace pipelinetest;
using ruvedtest::FaultStep;

namespace {

constexpr std::uint64_t two_to_32 = 1ULL << 32;

// The handler is a plain member whose handle_ methods the tests call directly, on their own
// thread, so the state after a call can be checked at once. A rights test prepares folders with
// synced_folder, starts the task, changes the rights on the platform and then hands over an event
// it still owns, whose fields show what was consumed.
class HandlerRights : public PipelineScenario
{
protected:
    void SetUp() override
    {
        PipelineScenario::SetUp();
        branch_synchronizer_slot().install(std::make_shared<presync_branch_synchronizer>(apifunctions()));
        handler.handle_api_update();
        handler.handle_connection_state();
    }
    void TearDown() override
    {
        // Cleared first, so that a test that ended early leaves no scripted refusals to the base
        // tear-down.
        fake.clear_faults();
        PipelineScenario::TearDown();
    }

    // A folder of the task's root with one synchronised file, on the
    // platform, in both trees and on disk; its platform id.
    long long synced_folder(const std::string& name)
    {
        const auto id = fake.tree().add_folder(static_cast<std::uint64_t>(root), name, account.id);
        // The same content goes to the platform and to the disk, and the same id and hash into
        // both trees, so the folder has nothing to synchronise. The file must exist before its
        // hash is read.
        const auto file = static_cast<long long>(fake.tree().add_file(id, "kept.txt", name, account.id));
        make_file(name + "/kept.txt", name);
        const std::string hash = md5methods::hash(at(name + "/kept.txt"));
        cachetest::file(file, "kept.txt", cachetest::folder(static_cast<long long>(id), name, local_.get()),
                        hash);
        cachetest::file(file, "kept.txt", cachetest::folder(static_cast<long long>(id), name, remote_.get()),
                        hash);
        return static_cast<long long>(id);
    }
    // Docs synchronised with two files new on disk, the task started, and a
    // partial synchronisation of Docs with these event numbers.
    std::unique_ptr<evpartialsync> two_new_files_in_docs(const std::list<std::uint64_t>& event_numbers)
    {
        const long long docs = synced_folder("Docs");
        // Written to disk but not into the local tree, which makes them new; start_task comes
        // after, when trees and files are in place.
        make_file("Docs/one.txt", "one");
        make_file("Docs/two.txt", "two");
        start_task();
        auto event = std::make_unique<evpartialsync>(task);
        event->folder_ids = {docs};
        event->event_numbers = event_numbers;
        return event;
    }
    // The account may no longer download the folder's content.
    void withdraw_download(long long id)
    {
        // Only download is changed; the other rights keep the defaults of NodeRights.
        ruvedtest::NodeRights rights;
        rights.download = false;
        ASSERT_TRUE(fake.tree().set_rights(static_cast<std::uint64_t>(id), account.id, rights, account.id));
    }
    // The request that reads a folder's rights.
    static std::string rights_request(long long id)
    {
        // The "?" right after the id keeps folder 12 from matching folder 120, and the query sets
        // this request apart from other readings of the same folder.
        return "/api/folder/" + std::to_string(id) + "?depth=1&_query=folder.can_download";
    }
    std::size_t rights_requests(long long id)
    {
        std::size_t n = 0;
        for (const auto& request : fake.requests())
            if (request.target.rfind(rights_request(id), 0) == 0)
                ++n;
        return n;
    }
    // Whether the platform's event number counts as handled now.
    static bool handled(std::uint64_t number)
    {
        // False in three cases: the task is absent, the number is absent, or it is there but still
        // pending.
        const eventnumbersmap reported = numbers();
        const auto of_task = reported.find(task);
        if (of_task == reported.end())
            return false;
        const auto found = of_task->second.find(number);
        return found != of_task->second.end() && found->second;
    }
    static std::vector<std::uint64_t> numbers_of(const evright& event)
    {
        std::vector<std::uint64_t> out;
        for (const right_change& change : event.changes)
            out.push_back(change.event_number);
        return out;
    }
    // "type:path:number:forced" of the raw events queued now, taken one by one.
    static std::vector<std::string> raw_stamps()
    {
        // Taking the events empties the queue, so a second call shows only what was added in
        // between. A missing info key reads as plain.
        return take_raw([](raweventbase* e) {
            const auto* local = dynamic_cast<const rawlocalevent*>(e);
            const bool forced = e->has_infos() && e->get_infos()->exists("force_versions_check") &&
                                e->get_infos()->get<bool>("force_versions_check");
            return local ? std::to_string(local->type) + ":" + local->path + ":" +
                               std::to_string(local->event_id) + ":" + (forced ? "forced" : "plain")
                         : std::string("remote");
        });
    }

    eventshandler handler;
};

// Three changes, the second refused: A is done, B fails, C waits. The same event object is then
// handed over again, and its handled_folders lets the handler skip A.
TEST_F(HandlerRights, AFailedFolderKeepsTheOnesDoneAndTheRetryGoesOnFromIt)
{
    const long long a = synced_folder("A");
    const long long b = synced_folder("B");
    const long long c = synced_folder("C");
    // New on disk in B: the partial synchronisation after the change sends it.
    make_file("B/new.txt", "new");
    start_task();
    withdraw_download(a);
    withdraw_download(c);
    const std::string b_rights = rights_request(b);
    fake.script_always("GET", "/api/folder/{id}",
                       FaultStep::answer_for([b_rights](const std::string& target) {
                           // 409 for the rights of B alone; 0 lets the other requests get the
                           // platform's own answer.
                           return target.rfind(b_rights, 0) == 0 ? 409 : 0;
                       }));
    evright event(task);
    event.changes = {{71, a}, {72, b}, {73, c}};

    EXPECT_EQ(action_status::failed, handler.handle_right_event(&event));
    EXPECT_EQ(std::list<std::int64_t>{a}, event.handled_folders);
    EXPECT_FALSE(on_disk("A/kept.txt")) << "no download right left";
    EXPECT_TRUE(on_disk("C/kept.txt")) << "after the failed folder: not reached";
    // A failed pass gives up no number and queues no raw event, not even for the new file in B.
    EXPECT_EQ((std::vector<std::uint64_t>{71, 72, 73}), numbers_of(event));
    EXPECT_TRUE(raw_stamps().empty());

    fake.clear_faults();
    EXPECT_EQ(action_status::done, handler.handle_right_event(&event));
    EXPECT_EQ(1u, rights_requests(a)) << "a folder done is not asked again";
    EXPECT_EQ((std::list<std::int64_t>{a, b, c}), event.handled_folders);
    EXPECT_TRUE(on_disk("B/kept.txt"));
    EXPECT_FALSE(on_disk("C/kept.txt"));
    // The generated events carry the first change's number, which leaves the event.
    EXPECT_EQ(std::vector<std::string>{"0:" + at("B/new.txt") + ":71:forced"}, raw_stamps());
    // 71 has moved onto the generated event; 72 and 73 stay in the event although their folders
    // are done.
    EXPECT_EQ((std::vector<std::uint64_t>{72, 73}), numbers_of(event));
}

// Two folders whose ids share their low 32 bits are two folders.
TEST_F(HandlerRights, FolderIdsBeyondThirtyTwoBitsAreKeptWhole)
{
    const std::uint64_t low = fake.tree().next_id() + 10;
    fake.tree().set_next_id(low);
    const long long first = synced_folder("Low");
    // If Low has id 100, High gets 4294967396, which cut to 32 bits is 100 again. A handler that
    // narrowed ids would take High for a folder already done and leave its file on disk.
    fake.tree().set_next_id(static_cast<std::uint64_t>(first) + two_to_32);
    const long long second = synced_folder("High");
    // Guards the premise: without equal low halves the test would prove nothing.
    ASSERT_EQ(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(second));
    start_task();
    withdraw_download(first);
    withdraw_download(second);
    evright event(task);
    event.changes = {{74, first}, {75, second}};

    EXPECT_EQ(action_status::done, handler.handle_right_event(&event));

    EXPECT_FALSE(on_disk("Low/kept.txt"));
    EXPECT_FALSE(on_disk("High/kept.txt"));
    EXPECT_EQ((std::list<std::int64_t>{first, second}), event.handled_folders);
}

struct StampCase
{
    std::string name;
    std::list<std::uint64_t> numbers;
    std::uint64_t stamp;
    std::list<std::uint64_t> left;
};

[[maybe_unused]] void PrintTo(const StampCase& c, std::ostream* os)
{
    *os << c.name;
}

class PartialSyncStamps : public HandlerRights, public ::testing::WithParamInterface<StampCase>
{
};

// With {81, 82}, both new files are queued with 81 and the event keeps 82: one number is used per
// run, however many files it finds.
TEST_P(PartialSyncStamps, TheGeneratedEventsCarryTheFirstNumber)
{
    const StampCase& c = GetParam();
    const std::unique_ptr<evpartialsync> event = two_new_files_in_docs(c.numbers);

    EXPECT_EQ(action_status::done, handler.handle_partial_sync_event(event.get()));

    EXPECT_EQ(c.left, event->event_numbers);
    const std::string stamp = ":" + std::to_string(c.stamp) + ":forced";
    std::vector<std::string> stamps = raw_stamps();
    // The order of the two files is not part of the rule, so it is taken out of the comparison.
    std::sort(stamps.begin(), stamps.end());
    EXPECT_EQ(
        (std::vector<std::string>{"0:" + at("Docs/one.txt") + stamp, "0:" + at("Docs/two.txt") + stamp}),
        stamps);
    // Counted as handled only once both generated events were.
    if (c.stamp != 0) {
        // raw_stamps has taken both events by now. Stamp 0 is left out, as there is no number to
        // look up.
        EXPECT_TRUE(handled(c.stamp));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PartialSyncStamps,
                         ::testing::Values(StampCase{"FirstOfTwoNumbers", {81, 82}, 81, {82}},
                                           StampCase{"NoNumber", {}, 0, {}}),
                         ruvedtest::CaseName());

TEST_F(HandlerRights, ThePartialSyncCountsItsNumberHandledAfterItsLastEvent)
{
    const std::unique_ptr<evpartialsync> event = two_new_files_in_docs({83});
    ASSERT_EQ(action_status::done, handler.handle_partial_sync_event(event.get()));

    // Taken and marked by hand, one at a time, to see the state between the two: both events carry
    // 83, and the number counts only when the last of them is done.
    raweventbase* first = raw()->get_event();
    ASSERT_NE(nullptr, first);
    raw()->mark_as_done(first);
    EXPECT_FALSE(handled(83)) << "one of two events done";
    raweventbase* second = raw()->get_event();
    ASSERT_NE(nullptr, second);
    raw()->mark_as_done(second);
    EXPECT_TRUE(handled(83));
}

// ---- Clean-up of the folder protections ----

struct CleanCase
{
    std::string name;
    // 0 removes protections, 1 puts back those the platform's rights call for; 7 stands for a mode
    // that is neither.
    int mode;
    // Both flags tell the expected state after the event; the state before is the same in every
    // row.
    bool open_protected;   // the folder the platform lets us write, protected before
    bool shared_protected; // the folder the platform keeps read-only, open before
};

[[maybe_unused]] void PrintTo(const CleanCase& c, std::ostream* os)
{
    *os << c.name;
}

class CleanRights : public HandlerRights, public ::testing::WithParamInterface<CleanCase>
{
protected:
    void SetUp() override
    {
        HandlerRights::SetUp();
        const std::vector<std::string> wanted{"acl_rights", "task_folder_services", "folders_manager_lookups",
                                              "platform_folder_infos"};
        // Only these four seams are installed, after the base set-up; a name that is not among the
        // startup seams would install nothing and raise no error.
        for (const startupseam& seam : startup_seams())
            if (std::find(wanted.begin(), wanted.end(), seam.name) != wanted.end())
                seam.install();
    }
    void TearDown() override
    {
        brinx::ntfs::rights_backend_slot().install(nullptr);
        taskfolderservices_slot().install(nullptr);
        brinx::ntfs::folders_manager_lookups_slot().install(nullptr);
        brinx::ntfs::custom_folder_infos_source_slot().install(nullptr);
        HandlerRights::TearDown();
    }
    static bool writable(const std::string& path)
    {
        // All three start false, so a call that fills nothing reads as not writable.
        bool write = false;
        bool modify = false;
        bool remove = false;
        brinx::ntfs::get_fs_rights(path, write, modify, remove);
        return write;
    }
};

// Both folders start opposite to the platform's rights: Open is protected though writable there,
// Shared is open though read-only there. That way each mode gives a different result: 0 leaves
// both open, 1 swaps them, 7 leaves them as they were.
TEST_P(CleanRights, LeavesTheProtectionsItsModeSays)
{
    const CleanCase& c = GetParam();
    synced_folder("Open");
    const long long shared = synced_folder("Shared");
    start_task();
    ruvedtest::NodeRights read_only;
    read_only.write = false;
    read_only.edit = false;
    ASSERT_TRUE(
        fake.tree().set_rights(static_cast<std::uint64_t>(shared), account.id, read_only, account.id));
    brinx::ntfs::rights_backend::in_use()->set_fs_rights(at("Open"), false, false, false);
    // Checks the starting point, since a backend that ignored the protection would let the first
    // two modes pass for Open without any work.
    ASSERT_FALSE(writable(at("Open")));
    ASSERT_TRUE(writable(at("Shared")));
    ev_clean_rights event(c.mode);
    event.base_directory = base_;
    event.sync_dir_id = task;

    EXPECT_EQ(action_status::done, handler.handle_clean_rights_event(&event));

    EXPECT_EQ(!c.open_protected, writable(at("Open")));
    EXPECT_EQ(!c.shared_protected, writable(at("Shared")));
    // Write access is given back in every case, so that the files below can be deleted at
    // tear-down.
    brinx::ntfs::rights_backend::in_use()->set_fs_rights(at("Open"), true, true, true);
    brinx::ntfs::rights_backend::in_use()->set_fs_rights(at("Shared"), true, true, true);
}

INSTANTIATE_TEST_SUITE_P(Table, CleanRights,
                         ::testing::Values(CleanCase{"CleanTakesEveryProtectionAway", 0, false, false},
                                           CleanCase{"ResetPutsThePlatformsRightsBack", 1, false, true},
                                           CleanCase{"AnyOtherModeChangesNothing", 7, true, false}),
                         ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
