// Both sides change the same part of the tree at nearly the same moment:
// nothing the user made or kept is lost, and the two trees end the same.
#include "engine/EventManager.h"
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/case_name.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

using namespace scenariotest;

const tree_snapshot start_tree = {{"Docs", folder_mark},          {"Docs/report.txt", "report v1"},
                                  {"Docs/notes.txt", "notes v1"}, {"Photos", folder_mark},
                                  {"Photos/Trip", folder_mark},   {"Photos/Trip/day1.jpg", "day one"}};

class FaultScenario : public ScenarioTest
{
protected:
    void start_synchronised()
    {
        for (const auto& entry : start_tree) {
            if (entry.second == folder_mark)
                remote_folder(entry.first);
            else
                remote_file(entry.first, entry.second);
        }
        ASSERT_TRUE(start_client());
        ASSERT_TRUE(wait_idle());
        ASSERT_TRUE(converged());
    }

    // How many files of the disk hold that content.
    std::size_t on_disk(const std::string& content) const
    {
        const std::string digest = ruvedtest::md5_hex(content);
        std::size_t count = 0;
        for (const auto& entry : disk())
            count += entry.second == digest ? 1 : 0;
        return count;
    }
};

struct KeptCase
{
    std::string name;
    std::function<void(ScenarioTest&)> change;
    std::vector<std::string> kept; // contents found in some file afterwards
    std::string known_fault;       // "" : none
};

void PrintTo(const KeptCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeptScenario : public FaultScenario, public ::testing::WithParamInterface<KeptCase>
{
};

TEST_P(KeptScenario, NothingIsLostAndBothSidesEndTheSame)
{
    const KeptCase& c = GetParam();
    if (!c.known_fault.empty())
        SKIP_KNOWN_FAULT(c.known_fault);
    start_synchronised();
    if (HasFatalFailure())
        return;
    c.change(*this);
    ASSERT_TRUE(wait_idle());
    for (const std::string& content : c.kept)
        EXPECT_GE(on_disk(content), 1u) << "lost: \"" << content << "\"";
    EXPECT_TRUE(converged());
}

INSTANTIATE_TEST_SUITE_P(SameMoment, KeptScenario,
                         ::testing::Values(
                             // The platform's newer version of the file keeps its folder there, and
                             // the folder comes back to the disk with it.
                             KeptCase{"FileEditedOnThePlatformInAFolderDeletedOnDisk",
                                      [](ScenarioTest& t) {
                                          t.local_delete("Photos");
                                          t.remote_write("Photos/Trip/day1.jpg", "day two");
                                      },
                                      {"day two"},
                                      ""},
                             KeptCase{"FileMovedOnDiskIntoAFolderDeletedOnThePlatform",
                                      [](ScenarioTest& t) {
                                          t.local_rename("Docs/notes.txt", "Photos/Trip/notes.txt");
                                          t.remote_delete("Photos");
                                      },
                                      {"notes v1"},
                                      "the move reaches the platform as a deletion of the file and its "
                                      "upload into the deleted folder, which fails; the folder's deletion "
                                      "then sends the file to the Trash"}),
                         ruvedtest::CaseName());

// The user deletes a file while the client asks the platform about a rename
// of it made there: the deletion is the user's, not taken for the client's
// own disk change, and both sides still end the same.
TEST_F(FaultScenario, FileDeletedOnDiskWhileItsPlatformRenameIsRead)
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
                        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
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

} // namespace
