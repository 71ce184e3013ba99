// Changes on the disk and on the platform reach the other side through the
// whole client, and the client's caches follow both. Every row starts from
// the same synchronised tree, makes its change, waits until the client is
// idle and compares the disk, the platform and the caches.
#include "engine/EventManager.h"
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/time_factor.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

struct ScenarioCase
{
    std::string name;
    std::function<void(ScenarioTest&)> change;
    tree_snapshot expected; // besides the starting tree: path -> content ("/" folder, "" gone)
};

void PrintTo(const ScenarioCase& c, std::ostream* os)
{
    *os << c.name;
}

// The starting tree, made on the platform and downloaded by the first sync.
const tree_snapshot start_tree = {{"Docs", folder_mark},          {"Docs/report.txt", "report v1"},
                                  {"Docs/notes.txt", "notes v1"}, {"Photos", folder_mark},
                                  {"Photos/Trip", folder_mark},   {"Photos/Trip/day1.jpg", "day one"}};

// The tree a row expects: the starting one with the row's changes.
tree_snapshot expected_tree(const tree_snapshot& changes)
{
    tree_snapshot out;
    for (const auto& entry : start_tree)
        out[entry.first] = entry.second;
    for (const auto& entry : changes) {
        if (entry.second.empty()) {
            // Gone, with everything below it.
            for (auto it = out.begin(); it != out.end();)
                it = it->first == entry.first || it->first.rfind(entry.first + "/", 0) == 0 ? out.erase(it)
                                                                                            : std::next(it);
        } else
            out[entry.first] = entry.second;
    }
    for (auto& entry : out)
        if (entry.second != folder_mark)
            entry.second = ruvedtest::md5_hex(entry.second);
    return out;
}

class SyncScenario : public ScenarioTest
{
protected:
    void start_synchronised()
    {
        remote_tree(start_tree);
        ASSERT_TRUE(start_client());
        ASSERT_TRUE(wait_idle());
        ASSERT_EQ(disk(), expected_tree({})) << difference(disk(), expected_tree({}));
        ASSERT_TRUE(converged());
    }
};

class TableScenario : public SyncScenario, public ::testing::WithParamInterface<ScenarioCase>
{
};

TEST_P(TableScenario, BothSidesAndTheCachesEndTheSame)
{
    const ScenarioCase& c = GetParam();
    start_synchronised();
    if (HasFatalFailure())
        return;
    c.change(*this);
    ASSERT_TRUE(wait_idle());
    const tree_snapshot expected = expected_tree(c.expected);
    EXPECT_EQ(disk(), expected) << "disk (left) and expected (right):\n" << difference(disk(), expected);
    EXPECT_TRUE(converged());
}

const tree_snapshot gone = {};

INSTANTIATE_TEST_SUITE_P(
    Core, TableScenario,
    ::testing::Values(
        // ---- the disk changes ----
        ScenarioCase{"LocalFileCreated",
                     [](ScenarioTest& t) { t.local_file("Docs/new.txt", "new"); },
                     {{"Docs/new.txt", "new"}}},
        ScenarioCase{"LocalFolderWithFilesCreated",
                     [](ScenarioTest& t) {
                         t.local_folder("Music/Live");
                         t.local_file("Music/a.mp3", "a");
                         t.local_file("Music/Live/b.mp3", "b");
                     },
                     {{"Music", folder_mark},
                      {"Music/Live", folder_mark},
                      {"Music/a.mp3", "a"},
                      {"Music/Live/b.mp3", "b"}}},
        ScenarioCase{"LocalFileEdited",
                     [](ScenarioTest& t) { t.local_file("Docs/report.txt", "report v2"); },
                     {{"Docs/report.txt", "report v2"}}},
        ScenarioCase{"LocalFileRenamed",
                     [](ScenarioTest& t) { t.local_rename("Docs/notes.txt", "Docs/memo.txt"); },
                     {{"Docs/notes.txt", ""}, {"Docs/memo.txt", "notes v1"}}},
        ScenarioCase{"LocalFileMoved",
                     [](ScenarioTest& t) { t.local_rename("Docs/notes.txt", "Photos/notes.txt"); },
                     {{"Docs/notes.txt", ""}, {"Photos/notes.txt", "notes v1"}}},
        ScenarioCase{
            "LocalFolderRenamed",
            [](ScenarioTest& t) { t.local_rename("Photos/Trip", "Photos/Road"); },
            {{"Photos/Trip", ""}, {"Photos/Road", folder_mark}, {"Photos/Road/day1.jpg", "day one"}}},
        ScenarioCase{"LocalFolderMoved",
                     [](ScenarioTest& t) { t.local_rename("Photos/Trip", "Docs/Trip"); },
                     {{"Photos/Trip", ""}, {"Docs/Trip", folder_mark}, {"Docs/Trip/day1.jpg", "day one"}}},
        ScenarioCase{"LocalFileDeleted",
                     [](ScenarioTest& t) { t.local_delete("Docs/notes.txt"); },
                     {{"Docs/notes.txt", ""}}},
        ScenarioCase{
            "LocalFolderDeleted", [](ScenarioTest& t) { t.local_delete("Photos"); }, {{"Photos", ""}}},
        // ---- the platform changes ----
        ScenarioCase{"RemoteFileCreated",
                     [](ScenarioTest& t) { t.remote_file("Docs/new.txt", "new"); },
                     {{"Docs/new.txt", "new"}}},
        ScenarioCase{"RemoteFolderWithFilesCreated",
                     [](ScenarioTest& t) {
                         t.remote_folder("Music");
                         t.remote_folder("Music/Live");
                         t.remote_file("Music/a.mp3", "a");
                         t.remote_file("Music/Live/b.mp3", "b");
                     },
                     {{"Music", folder_mark},
                      {"Music/Live", folder_mark},
                      {"Music/a.mp3", "a"},
                      {"Music/Live/b.mp3", "b"}}},
        ScenarioCase{"RemoteFileEdited",
                     [](ScenarioTest& t) { t.remote_write("Docs/report.txt", "report v2"); },
                     {{"Docs/report.txt", "report v2"}}},
        ScenarioCase{"RemoteFileRenamed",
                     [](ScenarioTest& t) { t.remote_rename("Docs/notes.txt", "memo.txt"); },
                     {{"Docs/notes.txt", ""}, {"Docs/memo.txt", "notes v1"}}},
        ScenarioCase{"RemoteFileMoved",
                     [](ScenarioTest& t) { t.remote_move("Docs/notes.txt", "Photos"); },
                     {{"Docs/notes.txt", ""}, {"Photos/notes.txt", "notes v1"}}},
        ScenarioCase{
            "RemoteFolderRenamed",
            [](ScenarioTest& t) { t.remote_rename("Photos/Trip", "Road"); },
            {{"Photos/Trip", ""}, {"Photos/Road", folder_mark}, {"Photos/Road/day1.jpg", "day one"}}},
        ScenarioCase{"RemoteFolderMoved",
                     [](ScenarioTest& t) { t.remote_move("Photos/Trip", "Docs"); },
                     {{"Photos/Trip", ""}, {"Docs/Trip", folder_mark}, {"Docs/Trip/day1.jpg", "day one"}}},
        ScenarioCase{"RemoteFileDeleted",
                     [](ScenarioTest& t) { t.remote_delete("Docs/notes.txt"); },
                     {{"Docs/notes.txt", ""}}},
        ScenarioCase{
            "RemoteFolderDeleted", [](ScenarioTest& t) { t.remote_delete("Photos"); }, {{"Photos", ""}}},
        // ---- letter case only ----
        ScenarioCase{"LocalCaseOnlyRename",
                     [](ScenarioTest& t) { t.local_rename("Docs/notes.txt", "Docs/Notes.txt"); },
                     {{"Docs/notes.txt", ""}, {"Docs/Notes.txt", "notes v1"}}},
        ScenarioCase{"RemoteCaseOnlyRename",
                     [](ScenarioTest& t) { t.remote_rename("Docs/notes.txt", "Notes.txt"); },
                     {{"Docs/notes.txt", ""}, {"Docs/Notes.txt", "notes v1"}}}),
    ruvedtest::CaseName());

// Both sides change the same part of the tree at nearly the same moment, and
// the outcome may have names the client chooses (conflict copies): the check
// is on what must survive, on both sides.
struct OutcomeCase
{
    std::string name;
    std::function<void(ScenarioTest&)> change;
    std::vector<std::string> kept;   // contents found in some file afterwards
    std::vector<std::string> absent; // paths that must not exist on disk
    std::string known_fault;         // "" : none
};

void PrintTo(const OutcomeCase& c, std::ostream* os)
{
    *os << c.name;
}

// How many files of the tree hold that content.
std::size_t holding(const tree_snapshot& tree, const std::string& content)
{
    const std::string digest = ruvedtest::md5_hex(content);
    std::size_t count = 0;
    for (const auto& entry : tree)
        count += entry.second == digest ? 1 : 0;
    return count;
}

class OutcomeScenario : public SyncScenario, public ::testing::WithParamInterface<OutcomeCase>
{
};

TEST_P(OutcomeScenario, NothingIsLostAndBothSidesEndTheSame)
{
    const OutcomeCase& c = GetParam();
    if (!c.known_fault.empty())
        SKIP_KNOWN_FAULT(c.known_fault);
    start_synchronised();
    if (HasFatalFailure())
        return;
    c.change(*this);
    ASSERT_TRUE(wait_idle());
    const tree_snapshot on_disk = disk();
    for (const std::string& content : c.kept)
        EXPECT_GE(holding(on_disk, content), 1u) << "lost: \"" << content << "\"";
    for (const std::string& path : c.absent)
        EXPECT_EQ(on_disk.count(path), 0u) << path;
    EXPECT_TRUE(converged());
}

INSTANTIATE_TEST_SUITE_P(
    Conflicts, OutcomeScenario,
    ::testing::Values(
        OutcomeCase{"BothSidesEditTheSameFile",
                    [](ScenarioTest& t) {
                        t.local_file("Docs/report.txt", "report from the disk");
                        t.remote_write("Docs/report.txt", "report from the platform");
                    },
                    {"report from the disk", "report from the platform"},
                    {},
                    ""},
        OutcomeCase{"DeletedOnDiskEditedOnThePlatform",
                    [](ScenarioTest& t) {
                        t.local_delete("Docs/report.txt");
                        t.remote_write("Docs/report.txt", "report edited on the platform");
                    },
                    {"report edited on the platform"},
                    {},
                    ""},
        OutcomeCase{"DeletedOnThePlatformEditedOnDisk",
                    [](ScenarioTest& t) {
                        t.local_file("Docs/report.txt", "report edited on disk");
                        t.remote_delete("Docs/report.txt");
                    },
                    {"report edited on disk"},
                    {},
                    ""},
        OutcomeCase{"FolderMovedOnDiskIntoAFolderDeletedOnThePlatform",
                    [](ScenarioTest& t) {
                        t.local_rename("Docs", "Photos/Trip/Docs");
                        t.remote_delete("Photos");
                    },
                    {"report v1", "notes v1"},
                    {},
                    ""},
        OutcomeCase{"FolderMovedOnThePlatformIntoAFolderDeletedOnDisk",
                    [](ScenarioTest& t) {
                        t.remote_move("Docs", "Photos/Trip");
                        t.local_delete_as_rm("Photos");
                    },
                    {"report v1", "notes v1"},
                    {},
                    ""},
        // The platform's newer version of the file keeps its folder there, and
        // the folder comes back to the disk with it.
        OutcomeCase{"FileEditedOnThePlatformInAFolderDeletedOnDisk",
                    [](ScenarioTest& t) {
                        t.local_delete("Photos");
                        t.remote_write("Photos/Trip/day1.jpg", "day two");
                    },
                    {"day two"},
                    {},
                    ""},
        OutcomeCase{"FileMovedOnDiskIntoAFolderDeletedOnThePlatform",
                    [](ScenarioTest& t) {
                        t.local_rename("Docs/notes.txt", "Photos/Trip/notes.txt");
                        t.remote_delete("Photos");
                    },
                    {"notes v1"},
                    {"Photos"},
                    ""}),
    ruvedtest::CaseName());

// The user deletes a file while the client asks the platform about a rename
// of it made there: the deletion is the user's, not taken for the client's
// own disk change, and both sides still end the same.
TEST_F(SyncScenario, FileDeletedOnDiskWhileItsPlatformRenameIsRead)
{
    start_synchronised();
    if (HasFatalFailure())
        return;
    const std::string path = local("Docs/notes.txt");
    // Whether the engine has read the watcher's report of the deletion.
    const auto reported = [path] {
        EventManager* engine = EventManager::getInstance();
        for (const local_ptr& e : engine->localEvents())
            if (e->getSourcePath() == path && e->getEventType() == LocalEventEntity::Delete)
                return true;
        for (const local_ptr& e : engine->counterEvents())
            if (e->getSourcePath() == path)
                return false;
        return !std::filesystem::exists(path);
    };
    platform.script("GET", "/api/file/{id}", {ruvedtest::FaultStep::held([this, &reported] {
                        local_delete("Docs/notes.txt");
                        const auto limit =
                            std::chrono::steady_clock::now() + ruvedtest::scaled(std::chrono::seconds(10));
                        while (!reported() && std::chrono::steady_clock::now() < limit)
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    })});
    remote_rename("Docs/notes.txt", "memo.txt");
    // The rename finds no file to move and waits for the put-back of failed events.
    int rounds = 0;
    ASSERT_TRUE(wait_idle_with_retries(std::chrono::seconds(90), rounds));
    EXPECT_EQ(disk().count("Docs/notes.txt"), 0u) << "the user's deletion stands";
    EXPECT_TRUE(converged());
}

// The platform's deletion of a folder is read while the client sends the
// user's move of another folder into it (a transfer keeps the remote side
// busy meanwhile): the deletion waits for that move, which the platform
// refuses and the client puts back; nothing of the moved folder goes to the
// Trash, and both sides end with it where it was.
TEST_F(SyncScenario, FolderMovedOnDiskIntoAFolderDeletedOnThePlatformWhileTheMoveIsSent)
{
    start_synchronised();
    if (HasFatalFailure())
        return;
    // The deletion has been tried: it waits for the move, or (unsound) it
    // has taken the folder from the disk.
    const std::string photos = local("Photos");
    const auto deletion_tried = [photos] {
        EventManager* engine = EventManager::getInstance();
        std::size_t waiting = 0;
        engine->runOnCoordinator([engine, &waiting] { waiting = engine->remoteEventsWaitingForAHold(); });
        return waiting > 0 || !std::filesystem::exists(photos);
    };
    const auto entered = std::make_shared<std::atomic<int>>(0);
    const auto slow = [entered, deletion_tried] {
        return ruvedtest::FaultStep::held([entered, deletion_tried] {
            ++*entered;
            const auto limit = std::chrono::steady_clock::now() + ruvedtest::scaled(std::chrono::seconds(10));
            while (!deletion_tried() && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
    };
    platform.script("GET", "/api/file/{id}/download", {slow()});
    remote_file("Slow.txt", "slow");
    ASSERT_TRUE(within(
        std::chrono::seconds(30), [&] { return *entered == 1; }, "never downloading"));
    platform.script("PUT", "/api/folder/{id}", {slow()});
    local_rename("Docs", "Photos/Trip/Docs");
    ASSERT_TRUE(within(
        std::chrono::seconds(30), [&] { return *entered == 2; }, "the move never sent"));
    remote_delete("Photos");

    ASSERT_TRUE(wait_idle());
    const tree_snapshot expected = expected_tree({{"Photos", ""}, {"Slow.txt", "slow"}});
    EXPECT_EQ(disk(), expected) << "disk (left) and expected (right):\n" << difference(disk(), expected);
    EXPECT_TRUE(converged());
}

} // namespace

} // namespace RUVED_UNITY_ID
