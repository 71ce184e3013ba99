// Two-way comparison with automatic override of a file changed on both
// sides: the platform's version list, read from the fake platform, tells an
// older local copy from a real conflict.

#include "presync/fullsync.h"

#include "MiscClasses/threadinterruptions.h"
#include "MiscClasses/tolvaneexception.h"
#include "resources/resources_init.h"
#include "tests/api/api_fixture.h"
#include "tests/presync/fullsync_workspace.h"
#include "tests/support/case_name.h"

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace RUVED_UNITY_ID {

using fullsynctest::Workspace;

namespace {

using V = std::vector<std::string>;

// Shared ground of the three suites below: one root on the fake platform, a Workspace for the
// local side, and a callback that notes how each version request ended. Tests put files on both
// sides first, then compare, then read the effects from the workspace and from the trees they
// still hold.
class FullSyncVersions : public apitest::PlatformTest
{
protected:
    FullSyncVersions()
    {
        init_ruved_resources();
        root = account.roots.front();
        platform.tree().set_next_id(5000);
    }

    // The platform's listing of the task's root.
    std::unique_ptr<FolderInfoCustom> remote_listing() const
    {
        // The listing comes back as a raw pointer with its status; the unique_ptr takes it over.
        // EXPECT is used because gtest's fatal assertions need a void function, so run makes the
        // null check.
        const auto listed = api->get_folder_infos(id(root), -1, apifunctions::Complete);
        EXPECT_EQ(ApiResponse::Ok, listed.second);
        return std::unique_ptr<FolderInfoCustom>(listed.first);
    }
    // Void with output parameters so that ASSERT can be used. The trees go back to the caller
    // because the pass edits them in place, and the tests check which nodes were erased or given
    // an id.
    void run(std::unique_ptr<FolderInfoCustom>& local, std::unique_ptr<FolderInfoCustom>& remote,
             unsigned long& upload, unsigned long& download)
    {
        local = w.local_listing();
        remote = remote_listing();
        ASSERT_NE(nullptr, local);
        ASSERT_NE(nullptr, remote);
        fullsync(*api, syncmode::TwoWays, brinx::override_mode::OverrideAuto, fullsynctest::task, w.base,
                 true, &callback, false)
            .start_synchronizing(local.get(), remote.get(), &w.events, &upload, &download);
    }
    std::size_t version_requests() const
    {
        std::size_t n = 0;
        for (const ruvedtest::RecordedRequest& request : platform.requests())
            if (request.target.find("/versions") != std::string::npos)
                ++n;
        return n;
    }
    std::string at_root(std::uint64_t target) const
    {
        return std::to_string(target) + "@" + std::to_string(root);
    }

    Workspace w;
    std::uint64_t root = 0;
    std::vector<bool> tries;
    fullsync::retry_callback callback{[this](bool valid) {
        tries.push_back(valid);
        // The 201st call throws, so a pass that never stops asking fails the test rather than
        // hanging it.
        if (tries.size() > 200)
            throw std::runtime_error("retried without end");
    }};
};

// One row: the content history on the platform, the local content, and what the pass must make of
// them. A local content equal to an earlier version means an outdated copy; one equal to none
// means a conflict.
struct VersionCase
{
    std::string name;
    std::vector<std::string> versions; // oldest first
    std::string local;
    std::vector<int> statuses_first; // of the version requests before the real answers
    bool older_version_found;
    // Counted from 1, hence the subtraction where the test indexes the list; 0 in the row without
    // a match, where it is not read.
    std::uint32_t version_number; // of the version downloaded when found
    // Expected callback values, one per version request: false for a server error to ask again,
    // true for an answer to go by.
    std::vector<bool> tries;
};
[[maybe_unused]] void PrintTo(const VersionCase& c, std::ostream* os)
{
    *os << c.name;
}

class FullSyncVersionCases : public FullSyncVersions, public ::testing::WithParamInterface<VersionCase>
{
};

TEST_P(FullSyncVersionCases, AnOlderLocalCopyIsReplacedAndAConflictGoesBothWays)
{
    const VersionCase& c = GetParam();
    // add_file makes version 1 and each write_file one more, so the platform's list keeps the
    // order of c.versions.
    const std::uint64_t file = platform.tree().add_file(root, "a.txt", c.versions.front(), account.id);
    for (std::size_t k = 1; k < c.versions.size(); ++k)
        platform.tree().write_file(file, c.versions[k], account.id);
    w.write("a.txt", c.local);
    if (!c.statuses_first.empty())
        platform.script_statuses("GET", "/api/file/{id}/versions", c.statuses_first);

    std::unique_ptr<FolderInfoCustom> local, remote;
    unsigned long upload = 0, download = 0;
    run(local, remote, upload, download);

    EXPECT_EQ(c.tries, tries);
    // A 500, a 502 and then the real list give {false, false, true}, thus three requests; a retry
    // made without a callback call would show here.
    EXPECT_EQ(c.tries.size(), version_requests());
    const std::string newest = c.versions.back();
    if (c.older_version_found) {
        EXPECT_TRUE(w.raw().empty()) << "the local side is not uploaded";
        const std::uint64_t version = platform.tree().node(file)->versions.at(c.version_number - 1).id;
        // The download targets the matching version's own id, not the file's. With {one, two!,
        // three} and local "two!", number 2 picks entry 1.
        EXPECT_EQ(V{"file:" + at_root(version)}, w.downloads());
        // The size counted is that of the matched version, not of the newest: 5 for "first",
        // although "second!" has 7.
        EXPECT_EQ(c.local.size(), download);
        EXPECT_EQ(0u, upload);
        // The file stays in both trees, and the local node now has the platform file's id.
        EXPECT_EQ((V{"#" + std::to_string(root), "a.txt#" + std::to_string(file)}),
                  Workspace::tree(local.get()));
        EXPECT_EQ(1u, remote->files.size());
    } else {
        EXPECT_EQ(V{"created:a.txt"}, w.raw());
        EXPECT_EQ(V{"file:" + at_root(file)}, w.downloads());
        // With "mine" against "second!" this is 4 bytes to upload and 7 to download.
        EXPECT_EQ(c.local.size(), upload);
        EXPECT_EQ(newest.size(), download);
        EXPECT_EQ((V{"#" + std::to_string(root)}), Workspace::tree(local.get()));
        EXPECT_TRUE(remote->files.empty()) << "the conflicting file leaves the remote tree";
    }
    EXPECT_TRUE(w.synchronizing("a.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullSyncVersionCases,
    ::testing::Values(
        VersionCase{"LocalIsThePreviousVersion", {"first", "second!"}, "first", {}, true, 1, {true}},
        VersionCase{"LocalIsTheOldestOfThree", {"one", "two!", "three"}, "one", {}, true, 1, {true}},
        VersionCase{"LocalIsTheMiddleOfThree", {"one", "two!", "three"}, "two!", {}, true, 2, {true}},
        VersionCase{"NoVersionMatches", {"first", "second!"}, "mine", {}, false, 0, {true}},
        VersionCase{"ServerErrorsAreAskedAgain",
                    {"first", "second!"},
                    "first",
                    {500, 502},
                    true,
                    1,
                    {false, false, true}}),
    ruvedtest::CaseName());

// Refused or missing version lists: logged, and the file is taken as changed
// on both sides; the pass goes on with the file after the one it erased.
struct UnreadableCase
{
    std::string name;
    int status;
};
[[maybe_unused]] void PrintTo(const UnreadableCase& c, std::ostream* os)
{
    *os << c.name;
}

class FullSyncUnreadableVersions : public FullSyncVersions,
                                   public ::testing::WithParamInterface<UnreadableCase>
{
};

TEST_P(FullSyncUnreadableVersions, AreLoggedAndHandledAsAConflict)
{
    apitest::LogFile log;
    // a and b are neighbours that both get erased, so skipping an element after an erase would
    // leave b behind; c is equal on both sides and must survive.
    const std::uint64_t a = platform.tree().add_file(root, "a.txt", "theirs-a", account.id);
    const std::uint64_t b = platform.tree().add_file(root, "b.txt", "theirs-b", account.id);
    const std::uint64_t c = platform.tree().add_file(root, "c.txt", "same", account.id);
    w.write("a.txt", "mine-a");
    w.write("b.txt", "mine-b!");
    w.write("c.txt", "same");
    platform.script_always("GET", "/api/file/{id}/versions", ruvedtest::FaultStep::answer(GetParam().status));

    std::unique_ptr<FolderInfoCustom> local, remote;
    unsigned long upload = 0, download = 0;
    run(local, remote, upload, download);

    EXPECT_EQ((V{"created:a.txt", "created:b.txt"}), w.raw());
    EXPECT_EQ((V{"file:" + at_root(a), "file:" + at_root(b)}), w.downloads());
    // "mine-a" and "mine-b!" go up, 6 and 7 bytes; both platform files have 8.
    EXPECT_EQ(6u + 7u, upload);
    EXPECT_EQ(8u + 8u, download);
    EXPECT_EQ((V{"#" + std::to_string(root), "c.txt#" + std::to_string(c)}), Workspace::tree(local.get()));
    ASSERT_EQ(1u, remote->files.size());
    EXPECT_EQ("c.txt", remote->files.front()->name);
    // One call per changed file, with true: unlike a 500, a 403 or 404 ends the asking just as a
    // list does.
    EXPECT_EQ((std::vector<bool>{true, true}), tries);
    const std::string text = log.text();
    for (const std::uint64_t id : {a, b})
        EXPECT_NE(
            std::string::npos,
            text.find("[API] fiid=" + std::to_string(id) +
                      " Impossible de récupérer les versions du fichier lors de la pré-synchronisation : un "
                      "conflit sera généré."))
            << id;
}

INSTANTIATE_TEST_SUITE_P(Cases, FullSyncUnreadableVersions,
                         ::testing::Values(UnreadableCase{"Forbidden", 403}, UnreadableCase{"NotFound", 404}),
                         ruvedtest::CaseName());

// A platform that keeps failing holds the comparison in its retries; the
// caller's thread stops it at a pause.
struct StopCase
{
    std::string name;
    bool through_registry; // the thread registry's stop request, else a thread interruption
};
[[maybe_unused]] void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class FullSyncRetryStop : public FullSyncVersions, public ::testing::WithParamInterface<StopCase>
{
};

// The comparison runs in a worker against a platform that answers 500 every time, so the stop is
// the only regular way out; each way of stopping must surface as its own exception type.
TEST_P(FullSyncRetryStop, EndsTheRetries)
{
    const std::uint64_t file = platform.tree().add_file(root, "a.txt", "theirs", account.id);
    (void)file;
    w.write("a.txt", "mine");
    platform.script_always("GET", "/api/file/{id}/versions", ruvedtest::FaultStep::answer(500));
    std::unique_ptr<FolderInfoCustom> local = w.local_listing();
    std::unique_ptr<FolderInfoCustom> remote = remote_listing();
    std::atomic<int> failures{0};
    // A backstop of its own: the 401st failure throws, which ends the worker with another text
    // than the two expected.
    fullsync::retry_callback counting = [&](bool valid) {
        if (!valid && ++failures > 400)
            throw std::runtime_error("never stopped");
    };
    std::string ended;
    boost::thread worker([&] {
        try {
            fullsync(*api, syncmode::TwoWays, brinx::override_mode::OverrideAuto, fullsynctest::task, w.base,
                     true, &counting, false)
                .start_synchronizing(local.get(), remote.get(), &w.events, nullptr, nullptr);
            ended = "returned";
        } catch (const tolvaneexception&) {
            ended = "stop request";
        } catch (const boost::thread_interrupted&) {
            // Needs its own clause: boost::thread_interrupted does not derive from std::exception,
            // so the last one would not catch it.
            ended = "interrupted";
        } catch (const std::exception& e) {
            ended = e.what();
        }
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Two failures show that the retries are under way before the stop is sent; the 20 second
    // limit keeps a worker that never gets there from blocking the test.
    while (failures < 2 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(failures, 2);
    if (GetParam().through_registry)
        threadinterruptions::get_instance()->interrupt_thread(worker.get_id(), "TaskDeleted");
    else
        worker.interrupt();
    worker.join();

    EXPECT_EQ(GetParam().through_registry ? "stop request" : "interrupted", ended);
    EXPECT_LT(failures, 400);
    // Without a version list nothing is decided about the file, so neither direction has an event.
    EXPECT_TRUE(w.raw().empty());
    EXPECT_TRUE(w.downloads().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FullSyncRetryStop,
                         ::testing::Values(StopCase{"StopRequest", true},
                                           StopCase{"ThreadInterruption", false}),
                         ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
