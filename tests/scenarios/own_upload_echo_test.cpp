// The platform reports the client's own upload of a new folder only after
// the user deleted that folder on disk: the report is the echo of the
// client's upload, the folder is not made again, and the user's deletion
// reaches the platform.
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/time_factor.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

class OwnUploadEcho;

struct UploadEchoCase
{
    std::string name;
    std::function<void(OwnUploadEcho&)> made; // the user's new folder on disk
    tree_snapshot uploaded;                   // what the platform has once the client uploaded it
};

void PrintTo(const UploadEchoCase& c, std::ostream* os)
{
    *os << c.name;
}

const tree_snapshot start_tree = {{"Docs", folder_mark}, {"Docs/report.txt", "report v1"}};

class OwnUploadEcho : public ScenarioTest, public ::testing::WithParamInterface<UploadEchoCase>
{
protected:
    bool platform_holds(const tree_snapshot& entries)
    {
        const tree_snapshot now = remote();
        for (const auto& entry : entries) {
            const auto found = now.find(entry.first);
            const std::string wanted =
                entry.second == folder_mark ? folder_mark : ruvedtest::md5_hex(entry.second);
            if (found == now.end() || found->second != wanted)
                return false;
        }
        return true;
    }
    // The client took in the platform's events from `first` to `last` and
    // handled them (an event handled without a transfer leaves no row).
    bool handled(std::uint64_t first, std::uint64_t last)
    {
        if (platform.requests_to("/api/sync/event/" + std::to_string(last + 1)).empty())
            return false;
        for (std::uint64_t id = first; id <= last; ++id) {
            const RemoteEventEntity row =
                databasesynchronisation::get_instance()->getEventFromId(static_cast<long long>(id));
            if (row.getEventId() == static_cast<long long>(id) && !row.getStatus())
                return false;
        }
        return true;
    }
};

TEST_P(OwnUploadEcho, FolderDeletedOnDiskBeforeThePlatformReportsItsUploadEndsAbsent)
{
    const UploadEchoCase& c = GetParam();
    remote_tree(start_tree);
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    // The client is busy: a download from the platform and the check of the
    // user's deletion of another file are slow, until the platform's reports
    // of the upload below have been handled (or a bound has passed).
    EventLog& stream = platform.events();
    // The events held back, first and last (0 until known).
    const auto held =
        std::make_shared<std::pair<std::atomic<std::uint64_t>, std::atomic<std::uint64_t>>>(0, 0);
    const auto downloading = std::make_shared<std::atomic<bool>>(false);
    const auto checking = std::make_shared<std::atomic<bool>>(false);
    const auto slow = [this, held](std::shared_ptr<std::atomic<bool>> entered) {
        return ruvedtest::FaultStep::held([this, entered, held] {
            *entered = true;
            const auto limit = std::chrono::steady_clock::now() + ruvedtest::scaled(std::chrono::seconds(30));
            while (std::chrono::steady_clock::now() < limit &&
                   (held->second == 0 || !handled(held->first, held->second)))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
    };
    platform.script("GET", "/api/file/{id}/download", {slow(downloading)});
    remote_file("Docs/slow.txt", "slow");
    ASSERT_TRUE(within(
        std::chrono::seconds(30), [&] { return downloading->load(); }, "never downloading"));

    // The platform is slow to report changes: the report of the upload
    // comes after the user's deletion.
    held->first = stream.latest() + 1;
    stream.hold();
    c.made(*this);
    const bool uploaded = within(
        std::chrono::seconds(60), [&] { return platform_holds(c.uploaded); }, "never uploaded");
    platform.script("GET", "/api/file/{id}", {slow(checking)});
    local_delete("Docs/report.txt");
    const bool busy = within(
        std::chrono::seconds(30), [&] { return checking->load(); }, "never busy");
    local_delete("Music");
    held->second = stream.latest();
    stream.release();
    ASSERT_TRUE(uploaded);
    ASSERT_TRUE(busy);

    ASSERT_TRUE(wait_idle());
    const tree_snapshot expected = {{"Docs", folder_mark}, {"Docs/slow.txt", ruvedtest::md5_hex("slow")}};
    expect_both_sides(expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, OwnUploadEcho,
                         ::testing::Values(UploadEchoCase{"EmptyFolder",
                                                          [](OwnUploadEcho& t) { t.local_folder("Music"); },
                                                          {{"Music", folder_mark}}},
                                           UploadEchoCase{"FolderWithFiles",
                                                          [](OwnUploadEcho& t) {
                                                              t.local_folder("Music/Live");
                                                              t.local_file("Music/a.mp3", "a");
                                                              t.local_file("Music/Live/b.mp3", "b");
                                                          },
                                                          {{"Music", folder_mark},
                                                           {"Music/Live", folder_mark},
                                                           {"Music/a.mp3", "a"},
                                                           {"Music/Live/b.mp3", "b"}}}),
                         ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
