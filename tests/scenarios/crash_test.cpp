// The program itself killed with SIGKILL at random moments of a
// synchronisation, and started again each time: once it runs undisturbed the
// disk and the platform end the same, every file made on either side before
// is there with its newest content (or beside it as a conflict copy), and the
// caches follow. One case per direction: the downloads of a task's first
// synchronisation, and the uploads of a task synchronised before.
// The kills fall at random points of the transfer's progress, plus a random
// delay, drawn from a printed seed (RUVED_SCENARIO_SEED replays a run);
// RUVED_SCENARIO_FULL=1 runs the full size (2,000 files, 20 kills), which
// takes several minutes; RUVED_SCENARIO_KILLS sets the number of kills.
#include "MiscClasses/appfilesystem.h"
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/file_wait.h"
#include "tests/support/time_factor.h"

#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <signal.h>
#include <sstream>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

struct CrashSize
{
    int files;
    int kills;
};

CrashSize crash_size()
{
    const char* full = std::getenv("RUVED_SCENARIO_FULL");
    CrashSize size{150, 5};
    if (full != nullptr && std::string(full) == "1")
        size = {2000, 20};
    if (const char* kills = std::getenv("RUVED_SCENARIO_KILLS"))
        size.kills = std::atoi(kills);
    return size;
}

unsigned seed_of_run()
{
    if (const char* given = std::getenv("RUVED_SCENARIO_SEED"))
        return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
    return std::random_device()();
}

// Visible files directly in a disk folder (partial downloads are hidden).
int files_on_disk(const std::string& folder)
{
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name[0] != '.' && entry.is_regular_file())
            ++count;
    }
    return count;
}

std::string parent_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A copy the client set aside: in the same folder, named after the file's
// stem followed by a space, with the same extension.
bool is_copy_of(const std::string& copy, const std::string& original)
{
    if (copy == original || parent_of(copy) != parent_of(original))
        return false;
    const std::string name = original.substr(parent_of(original).size());
    const std::string copy_name = copy.substr(parent_of(copy).size());
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    return copy_name.size() > stem.size() + 1 + extension.size() && copy_name.rfind(stem + " ", 0) == 0 &&
           copy_name.compare(copy_name.size() - extension.size(), extension.size(), extension) == 0;
}

// Every file of `expected` is in `tree` with its content, or a copy of it
// holds that content; every entry of `tree` not expected is such a copy.
::testing::AssertionResult nothing_lost(const tree_snapshot& expected, const tree_snapshot& tree)
{
    std::ostringstream faults;
    for (const auto& [path, digest] : expected) {
        const auto found = tree.find(path);
        if (found != tree.end() && found->second == digest)
            continue;
        const bool copied = std::any_of(tree.begin(), tree.end(), [&](const auto& entry) {
            return entry.second == digest && is_copy_of(entry.first, path);
        });
        if (!copied)
            faults << "lost: " << path << " " << digest << "\n";
    }
    for (const auto& [path, digest] : tree) {
        if (expected.count(path) != 0)
            continue;
        const bool copy = std::any_of(expected.begin(), expected.end(),
                                      [&](const auto& entry) { return is_copy_of(path, entry.first); });
        if (!copy)
            faults << "unexpected: " << path << " " << digest << "\n";
    }
    if (faults.str().empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << faults.str();
}

class CrashTest : public ScenarioTest
{
protected:
    CrashTest() : ScenarioTest(false), size(crash_size()), seed(seed_of_run()), random(seed)
    {
        // The program opens the databases itself.
        databasesynchronisation::dispose();
    }
    ~CrashTest() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(30000);
        }
        if (const char* keep_to = std::getenv("RUVED_SCENARIO_LOG"))
            write_file(keep_to, read_file(filesystem::get_default_log_file_location()));
    }

    void start_program()
    {
        std::error_code none;
        const std::uintmax_t size =
            std::filesystem::file_size(filesystem::get_default_log_file_location(), none);
        log_at_start = none ? 0 : static_cast<std::size_t>(size);
        program.start(RUVED_APP_PATH, QStringList());
        ASSERT_TRUE(program.waitForStarted(30000));
    }
    void kill_program()
    {
        ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
        ASSERT_TRUE(program.waitForFinished(30000));
    }

    // The program has ended (with no event loop here, its state is only
    // looked at again when asked).
    bool ended() { return program.waitForFinished(0) || program.state() == QProcess::NotRunning; }

    // Waits for a line of the program's log.
    ::testing::AssertionResult logged(const std::string& line, int timeout_ms)
    {
        const std::string text =
            ruvedtest::wait_for_content(filesystem::get_default_log_file_location(), line, timeout_ms);
        if (text.find(line) != std::string::npos)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "never logged: " << line;
    }

    // Waits for a line the program running now has logged since its start.
    ::testing::AssertionResult logged_since_start(const std::string& line, std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + ruvedtest::scaled(limit);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = read_file(filesystem::get_default_log_file_location());
            if (text.size() < log_at_start)
                log_at_start = 0; // the log was set aside and started anew
            if (text.find(line, log_at_start) != std::string::npos)
                return ::testing::AssertionSuccess();
            if (ended())
                return ::testing::AssertionFailure() << "the program ended, status " << program.exitCode();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return ::testing::AssertionFailure() << "never logged since the last start: " << line;
    }

    // Kills the running program at `size.kills` points of the progress
    // (files done out of `total`), each followed by a random delay, and
    // starts it again after each (`stopped` runs in between); a progress
    // that stops moving fails.
    void kill_during(
        const std::function<int()>& done, int total, const std::function<void()>& stopped = [] {})
    {
        std::vector<int> points;
        for (int kill = 0; kill < size.kills; ++kill)
            points.push_back(std::uniform_int_distribution<int>(0, total - 1)(random));
        std::sort(points.begin(), points.end());
        for (int kill = 0; kill < size.kills; ++kill) {
            if (kill > 0) {
                ASSERT_NO_FATAL_FAILURE(start_program());
            }
            const auto limit = std::chrono::steady_clock::now() + ruvedtest::scaled(std::chrono::seconds(90));
            while (done() < points[kill]) {
                ASSERT_FALSE(ended()) << "the program ended, status " << program.exitCode();
                ASSERT_FALSE(std::chrono::steady_clock::now() > limit)
                    << "stuck at " << done() << " of " << total << " files before kill " << kill + 1;
                std::this_thread::sleep_for(std::chrono::milliseconds(20)); // polling the progress
            }
            const int delay = std::uniform_int_distribution<int>(0, 300)(random);
            std::this_thread::sleep_for(std::chrono::milliseconds(delay)); // the random moment itself
            const int at = done();
            ASSERT_NO_FATAL_FAILURE(kill_program());
            std::cout << "kill " << kill + 1 << " at " << at << " of " << total << " files (+" << delay
                      << " ms)" << std::endl;
            stopped();
        }
        ASSERT_NO_FATAL_FAILURE(start_program());
    }

    // Waits until the disk and the platform both hold the same tree with
    // nothing of `expected` lost.
    ::testing::AssertionResult reaches(const tree_snapshot& expected, std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + ruvedtest::scaled(limit);
        while (std::chrono::steady_clock::now() < deadline) {
            if (ended())
                return ::testing::AssertionFailure() << "the program ended, status " << program.exitCode();
            const tree_snapshot on_disk = disk();
            if (on_disk == remote() && nothing_lost(expected, on_disk))
                return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        const tree_snapshot on_disk = disk();
        return ::testing::AssertionFailure() << "disk (left) against platform:\n"
                                             << difference(on_disk, remote()) << "disk against expected:\n"
                                             << nothing_lost(expected, on_disk).message();
    }

    // The caches (read beside the running program) hold the names on disk.
    ::testing::AssertionResult caches_follow(std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + ruvedtest::scaled(limit);
        for (;;) {
            const tree_snapshot on_disk = names_of(disk());
            if (cache(true) == on_disk && cache(false) == on_disk)
                return ::testing::AssertionSuccess();
            if (std::chrono::steady_clock::now() >= deadline)
                return ::testing::AssertionFailure()
                       << "local cache (left) against the disk:\n"
                       << difference(cache(true), on_disk) << "remote cache (left) against the disk:\n"
                       << difference(cache(false), on_disk);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    // Lets the program run to the end, stops it, and checks the trees and
    // the caches it left. Trees that agree do not mean the program is done:
    // when every file was in place before the last kill, they agree from the
    // last start on, while the rows of the files that landed just before
    // that kill are still to be written; and a stop asked right after a
    // start ends the program before it has set up its own end.
    void converges_without_loss(const tree_snapshot& expected)
    {
        const auto started = std::chrono::steady_clock::now();
        const ::testing::AssertionResult converged_once = reaches(expected, std::chrono::seconds(300));
        std::cout << "converged after the last start in "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                           started)
                         .count()
                  << " ms" << std::endl;
        EXPECT_TRUE(
            logged_since_start("[NEvt] Demarrage du traitement multithread", std::chrono::seconds(300)));
        EXPECT_TRUE(caches_follow(std::chrono::seconds(300)));
        program.terminate();
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by the signal, not by its own end";
        EXPECT_EQ(program.exitCode(), 0);
        // What the program left, read afresh.
        databasesynchronisation::dispose();
        ASSERT_TRUE(converged_once);
        const tree_snapshot on_disk = names_of(disk());
        for (const bool local : {true, false})
            EXPECT_EQ(cache(local), on_disk) << (local ? "local" : "remote") << " cache:\n"
                                             << difference(cache(local), on_disk);
    }

    void announce(const char* direction) const
    {
        std::cout << "crash seed " << seed << " (RUVED_SCENARIO_SEED replays it), " << direction << ", "
                  << size.files << " files, " << size.kills << " kills" << std::endl;
    }

    const CrashSize size;
    const unsigned seed;
    std::mt19937 random;
    QProcess program;
    std::size_t log_at_start = 0; // the log's size when the running program started
};

TEST_F(CrashTest, DownloadsOfAFirstSynchronisationKilledAtRandomMomentsEndComplete)
{
    announce("platform to disk, first synchronisation");
    tree_snapshot expected;
    make_files(true, "Down", size.files, expected);
    const std::string folder = local("Down");

    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(kill_during([&folder] { return files_on_disk(folder); }, size.files));
    ASSERT_NO_FATAL_FAILURE(converges_without_loss(expected));
}

TEST_F(CrashTest, UploadsKilledAtRandomMomentsEndCompleteWithTheNewestEdits)
{
    announce("disk to platform, task synchronised before");
    tree_snapshot expected;
    expected["Kept.txt"] = md5_hex("kept");
    remote_file("Kept.txt", "kept");
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_TRUE(logged("est maintenant totalement synchronisee", 120000));

    make_files(false, "Up", size.files, expected);
    const auto uploaded = [this] {
        const std::optional<std::uint64_t> up =
            platform.tree().child_named(static_cast<std::uint64_t>(work), "Up");
        int count = 0;
        if (up)
            for (const ruvedtest::PlatformNode& node : platform.tree().children(*up))
                count += node.folder ? 0 : 1;
        return count;
    };
    // While the program is stopped a file is edited again on disk: its
    // newest content is the one that must survive.
    int edits = 0;
    const auto edit = [&] {
        const int pick = std::uniform_int_distribution<int>(0, size.files - 1)(random);
        const std::string path = "Up/f" + std::to_string(pick) + ".txt";
        const std::string content = "edited while stopped " + std::to_string(++edits);
        local_file(path, content);
        expected[path] = md5_hex(content);
    };
    ASSERT_NO_FATAL_FAILURE(kill_during(uploaded, size.files, edit));
    ASSERT_NO_FATAL_FAILURE(converges_without_loss(expected));
}

// The program killed in the middle of a large upload: started again, it
// sends what the platform has not received yet, not the whole file again.
TEST_F(CrashTest, LargeUploadKilledGoesOnWhereItStopped)
{
    announce("disk to platform, one large file");
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_TRUE(logged("est maintenant totalement synchronisee", 120000));
    const std::size_t size = 96u << 20;
    std::string content(size, '\0');
    for (std::size_t at = 0; at < size; ++at)
        content[at] = static_cast<char>(random());
    const std::uint64_t before = platform.body_bytes_received();
    local_file("large.bin", content);
    ASSERT_TRUE(within(
        std::chrono::seconds(120),
        [&] { return platform.body_bytes_received() - before > (8u << 20) || ended(); },
        "the upload never began"));
    ASSERT_NO_FATAL_FAILURE(kill_program());
    const std::uint64_t sent = platform.body_bytes_received() - before;
    ASSERT_LT(sent, size) << "the upload ended before the kill";

    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_TRUE(within(
        std::chrono::seconds(120), [&] { return on_platform("large.bin", content); },
        "the file never reached the platform"));
    const std::uint64_t resent = platform.body_bytes_received() - before - sent;
    EXPECT_LT(resent, size - sent / 2) << "sent before the kill: " << sent << " bytes";
}

// Not a kill: the program stopped as the user stops it, the disk changed
// meanwhile, and the start-up's comparison finds the changes. Each reaches
// the platform, and nothing else changes there.
struct StoppedCase
{
    std::string name;
    std::function<void(ScenarioTest&)> change;
    tree_snapshot expected; // the whole tree of "Work" afterwards
    std::string logged;     // a line the program logs about it ("" : none asked)
};

void PrintTo(const StoppedCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChangedWhileStopped : public CrashTest, public ::testing::WithParamInterface<StoppedCase>
{
};

TEST_P(ChangedWhileStopped, ReachesThePlatform)
{
    const StoppedCase& c = GetParam();
    remote_folder("Docs");
    remote_file("Docs/report.txt", "report v1");
    remote_file("Docs/notes.txt", "notes");
    remote_file("list.txt", "list");
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_TRUE(logged("est maintenant totalement synchronisee", 120000));
    ASSERT_TRUE(caches_follow(std::chrono::seconds(60)));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(60000));

    c.change(*this);
    tree_snapshot expected;
    for (const auto& entry : c.expected)
        expected[entry.first] = entry.second == folder_mark ? folder_mark : md5_hex(entry.second);
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(converges_without_loss(expected));
    EXPECT_EQ(disk(), expected) << difference(disk(), expected);
    EXPECT_EQ(remote(), expected) << difference(remote(), expected);
    if (!c.logged.empty()) {
        EXPECT_TRUE(logged(c.logged, 1000));
    }
}

INSTANTIATE_TEST_SUITE_P(Offline, ChangedWhileStopped,
                         ::testing::Values(StoppedCase{"FolderRenamedAndAFileInsideEdited",
                                                       [](ScenarioTest& t) {
                                                           t.local_rename("Docs", "Papers");
                                                           t.local_file("Papers/report.txt",
                                                                        "report edited while stopped");
                                                       },
                                                       {{"Papers", folder_mark},
                                                        {"Papers/report.txt", "report edited while stopped"},
                                                        {"Papers/notes.txt", "notes"},
                                                        {"list.txt", "list"}},
                                                       ""},
                                           StoppedCase{"FolderReplacedByAFileOfTheSameName",
                                                       [](ScenarioTest& t) {
                                                           t.local_delete("Docs");
                                                           t.local_file("Docs", "a file now");
                                                       },
                                                       {{"Docs", "a file now"}, {"list.txt", "list"}},
                                                       "Dossier remplace par un fichier du meme nom"},
                                           StoppedCase{"FileReplacedByAFolderOfTheSameName",
                                                       [](ScenarioTest& t) {
                                                           t.local_delete("list.txt");
                                                           t.local_folder("list.txt");
                                                           t.local_file("list.txt/inside.txt", "inside");
                                                       },
                                                       {{"Docs", folder_mark},
                                                        {"Docs/report.txt", "report v1"},
                                                        {"Docs/notes.txt", "notes"},
                                                        {"list.txt", folder_mark},
                                                        {"list.txt/inside.txt", "inside"}},
                                                       "Fichier remplace par un dossier du meme nom"}),
                         ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
