#pragma once

// The whole client in this process against the local platform: the real
// start-up (sign-in, task start, watcher, engine, executor, transfer pool) on
// a real folder, changes made on either side, a wait until the client is
// idle, then the disk, the platform and the client's caches compared.
#include "storage/databasesynchronisation.h"
#include "tests/api/api_fixture.h"
#include "tests/scenarios/manual_clock.h"
#include "tests/scenarios/tree_snapshot.h"
#include "tests/support/time_factor.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace scenariotest {

// A scenario that shows a fault of the client not fixed yet is skipped with
// the fault's description, and run when RUVED_SCENARIO_KNOWN_FAULTS=1.
bool known_faults_run();
#define SKIP_KNOWN_FAULT(fault)                                                                              \
    if (!::scenariotest::known_faults_run())                                                                 \
    GTEST_SKIP() << "known fault: " << (fault)

using namespace apitest;

// The task shows the account's spaces; the folder "Work" of the account's
// root is the one chosen for synchronisation, and the one compared.
class ScenarioTest : public PlatformTest
{
protected:
    // Another member of the platform: changes made "on the platform".
    static constexpr const char* other_author = "2002";

    // Without TLS the client can also run as a second process (it does not
    // know the test's certificate authority).
    explicit ScenarioTest(bool tls = true);
    ~ScenarioTest() override;

    // Makes the account's root its private space, shown at the task's top
    // level by its name: "Work" is then found there. Before the client starts.
    void show_private_space();

    // Starts the client; false (with the log) when the start-up failed.
    ::testing::AssertionResult start_client();

    // Waits until the engine has nothing queued, running or waiting and both
    // its loops are parked, the watchers hold no change (before and after
    // that: the echoes of its own disk changes have reached it), the event
    // stream has been read past the platform's newest event, and all of that
    // has held at two looks in a row with no request to the platform in
    // between (or, with such requests, for a short while).
    // The limit is stretched by the run's time factor (a slow build's).
    // While the client waits for nothing but its clock, the clock is moved
    // to its next wait (see `skip_waits`).
    ::testing::AssertionResult wait_idle(std::chrono::seconds limit = std::chrono::seconds(90));

    // Disk, platform and both caches of the task; the caches hold folders
    // and files by name, and file digests where they record one.
    tree_snapshot disk() const { return disk_snapshot(sync_folder); }
    tree_snapshot remote() { return platform_snapshot(platform.tree(), static_cast<std::uint64_t>(work)); }
    tree_snapshot cache(bool local) const;

    // The disk and the platform agree, and each cache holds the same names.
    ::testing::AssertionResult converged();
    // Expects the disk and the platform to hold exactly `expected` and the
    // client to have converged; the log's tail is printed on a failure.
    void expect_both_sides(const tree_snapshot& expected);

    // Local events the engine keeps until a transfer's hold on their path ends.
    std::size_t local_events_waiting();

public:
    // Platform-side changes by the other member (paths relative to "Work");
    // ids of the new nodes. Public: the rows of a scenario table make them.
    std::uint64_t remote_folder(const std::string& path);
    std::uint64_t remote_file(const std::string& path, const std::string& content);
    void remote_write(const std::string& path, const std::string& content);
    void remote_rename(const std::string& path, const std::string& name);
    void remote_move(const std::string& path, const std::string& new_parent);
    void remote_delete(const std::string& path);
    std::uint64_t remote_id(const std::string& path);
    // Each entry (path -> content, or `folder_mark`) made on the platform, in order.
    void remote_tree(const tree_snapshot& tree);

    // A folder of numbered files of growing sizes made on one side (the
    // folder included), each recorded in `expected` with its digest.
    void make_files(bool on_platform, const std::string& folder, int count, tree_snapshot& expected);

    // Disk-side changes in the task folder (paths relative to it). A file
    // is written only into a folder already there (a failure otherwise).
    std::string local(const std::string& path) const { return sync_folder + "/" + path; }
    void local_folder(const std::string& path) const;
    void local_file(const std::string& path, const std::string& content) const;
    void local_rename(const std::string& from, const std::string& to) const;
    void local_delete(const std::string& path) const;

protected:
    std::string log_tail();

    // The engine's clock, for every scenario of the process: installed
    // before the engine is made.
    static manual_clock& clock();
    // The waits run on the manual clock: when nothing but the engine's
    // waits is left, the waits are skipped instead of waited out. A
    // scenario that looks at the real time between the client's tries sets
    // it to false before it starts the client.
    bool skip_waits = true;
    // Skips to the engine's next wait when nothing else is left at two
    // looks in a row; false when it did not.
    bool skip_when_only_waits_left();

    LogFile log;
    long long work = 0;      // the task's platform folder
    std::string task_folder; // the task's folder with the platform's spaces
    std::string sync_folder; // "Work" inside it
    int task_id = 0;

private:
    bool idle_now();

protected:
    // As wait_idle, except that the engine's periodic put-back of failed
    // events (every two minutes), and the spaced retries of the uploads the
    // platform failed, are fired by hand once nothing else is left at two
    // looks in a row, as wait_idle settles: as if that time had passed. Counts the put-backs
    // fired in `retry_rounds`. The limit is stretched as well.
    ::testing::AssertionResult wait_idle_with_retries(std::chrono::seconds limit, int& retry_rounds);

private:
    // Nothing left but events set aside for a later retry.
    bool only_retries_left();
    // Nothing running: no event worked on, no transfer, no change held by
    // the watchers; the engine waits on its clock.
    bool only_waits_left();

public:
    // The user's removal of a tree while the client works in it, as `rm -rf`
    // does it: a folder the client fills again meanwhile (content the
    // platform has there) stays, with what it holds; the rest goes.
    void local_delete_as_rm(const std::string& path) const;

protected:
    // Waits until the condition holds, checked every 20 ms (the limit times
    // the run's time factor).
    template <typename Condition>
    ::testing::AssertionResult within(std::chrono::seconds limit, Condition holds, const char* what)
    {
        const auto deadline = std::chrono::steady_clock::now() + ruvedtest::scaled(limit);
        while (std::chrono::steady_clock::now() < deadline) {
            if (holds())
                return ::testing::AssertionSuccess();
            if (!skip_when_only_waits_left())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return ::testing::AssertionFailure() << what << "\n" << log_tail();
    }

    // The engine's own view: nothing queued, running or waiting, both loops
    // parked, the watchers holding nothing. The life of the client's
    // announcements of its own changes is not waited out.
    static bool engine_idle();

    // The platform holds the file (path relative to "Work") with that content.
    bool on_platform(const std::string& path, const std::string& content);

    // The client asked the event stream for what follows the platform's
    // newest event.
    bool stream_read_past_latest();
};

} // namespace scenariotest
